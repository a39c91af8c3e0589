// A request of the update sent from a worker thread. The way of a request on the GUI thread
// (ExecTaskXML, then LoadTaskResult) may ask the user: an ignorable server error, a lost
// connection, a warning or hint the answer brings. Off the GUI thread only the exchange
// itself is safe, so a worker takes an answer only when nothing in it is meant for the user.
#pragma once

#include <optional>
#include <string>

namespace xel2 {

class TNServer;

// The answer text of requestXml run as a waited job over server (the job layer: its envelope,
// polling and unpacking) when it is a plain answer: not an error answer, and without any
// WARNINGS or HINTS element. nullopt otherwise, and the caller then sends the request again
// the GUI thread's way, which shows and handles what the answer brings; so requestXml must be
// a request the server may be asked twice (a read). Any thread; server must outlive the call
// and stay initialised.
std::optional<std::string> TryPlainAnswer(TNServer& server, const std::string& requestXml);

// Whether text holds the start of a WARNINGS or HINTS element in any letter case. Base64
// data never holds a "<", so a piece's data never matches by chance.
bool MayHoldMessagesForUser(const std::string& text);

}  // namespace xel2

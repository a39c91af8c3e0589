/*
 * Covers the activation socket. SendActivation delivers a datagram to the listener bound to a
 * name, and ActivationListener::Listen claims that name, refusing a second listener while the
 * first lives. Receive hands back each queued datagram once and an empty result when none is
 * waiting, so the tests poll Fd before reading. ActivationAddress derives the abstract socket
 * address from a name and hashes names too long for sun_path; datagrams from other users are
 * dropped.
 */
#include "platform/activation_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace xel2::platform {
namespace {

// A name no other test run uses, so parallel runs never meet.
std::string UniqueName(const std::string& stem) {
  // The counter keeps names apart within one process and the pid keeps them apart across
  // processes.
  static int counter = 0;
  return "Brelvo Soft Mutex: " + stem + "_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter);
}

bool WaitReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  // Waits at most 30 seconds; returns true only when the single descriptor is readable, and false
  // on timeout or error.
  return poll(&entry, 1, 30'000) == 1;
}

TEST(ActivationSocketTest, NobodyListeningMeansSendFails) {
  EXPECT_FALSE(SendActivation(UniqueName("nobody")));
}

TEST(ActivationSocketTest, ListenerReceivesEachDatagramOnce) {
  const std::string name = UniqueName("listen");
  const auto listener = ActivationListener::Listen(name);
  ASSERT_TRUE(listener);
  // Nothing has been sent yet, so Receive returns an empty result at once instead of blocking.
  EXPECT_FALSE(listener->Receive());

  ASSERT_TRUE(SendActivation(name, "raise"));
  ASSERT_TRUE(SendActivation(name));
  ASSERT_TRUE(WaitReadable(listener->Fd()));
  EXPECT_EQ(listener->Receive(), "raise");
  // A datagram sent with no payload comes back as an empty string, which is distinct from the
  // empty result after it.
  EXPECT_EQ(listener->Receive(), "");
  EXPECT_FALSE(listener->Receive());
}

TEST(ActivationSocketTest, SecondListenerOfTheSameNameIsRefused) {
  const std::string name = UniqueName("twice");
  auto first = ActivationListener::Listen(name);
  ASSERT_TRUE(first);
  EXPECT_FALSE(ActivationListener::Listen(name));
  // Destroying the listener frees the name: a send now fails and a new listener can claim it.
  first.reset();
  EXPECT_FALSE(SendActivation(name)) << "the name is free again";
  EXPECT_TRUE(ActivationListener::Listen(name));
}

TEST(ActivationSocketTest, DatagramFromAnotherProcessArrives) {
  const std::string name = UniqueName("other");
  const auto listener = ActivationListener::Listen(name);
  ASSERT_TRUE(listener);
  const pid_t pid = fork();
  // The child reports through its exit status; _exit keeps it from running the parent's exit
  // handlers and test teardown.
  if (pid == 0) _exit(SendActivation(name, "from child") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(WaitReadable(listener->Fd()));
  EXPECT_EQ(listener->Receive(), "from child");
}

TEST(ActivationSocketTest, LongNamesAreHashedIntoTheAddress) {
  // Short names map to xel2/<uid>/ followed by the name unchanged; long names map to that prefix,
  // then '#', then a hash.
  const std::string prefix = "xel2/" + std::to_string(getuid()) + "/";
  const std::string short_name = "Brelvo Soft Mutex: ClientUpdater_";
  EXPECT_EQ(ActivationAddress(short_name), prefix + short_name);

  const std::string long_a = UniqueName(std::string(200, 'a'));
  const std::string long_b = UniqueName(std::string(200, 'b'));
  // One byte of sun_path goes to the leading zero of the abstract address, as the hand-built
  // sendto below shows.
  EXPECT_LE(ActivationAddress(long_a).size(), sizeof(sockaddr_un::sun_path) - 1);
  EXPECT_EQ(ActivationAddress(long_a).rfind(prefix + "#", 0), 0u);
  EXPECT_NE(ActivationAddress(long_a), ActivationAddress(long_b));

  const auto listener = ActivationListener::Listen(long_a);
  ASSERT_TRUE(listener);
  ASSERT_TRUE(SendActivation(long_a, "long"));
  ASSERT_TRUE(WaitReadable(listener->Fd()));
  EXPECT_EQ(listener->Receive(), "long");
}

TEST(ActivationSocketTest, LargeDatagramArrivesWhole) {
  const std::string name = UniqueName("large");
  const auto listener = ActivationListener::Listen(name);
  ASSERT_TRUE(listener);
  // 100000 bytes arrive in a single Receive, not split across several.
  const std::string payload(100'000, 'p');
  ASSERT_TRUE(SendActivation(name, payload));
  ASSERT_TRUE(WaitReadable(listener->Fd()));
  EXPECT_EQ(listener->Receive(), payload);
}

TEST(ActivationSocketTest, DatagramsOfOtherUsersAreDropped) {
  // Switching to another user's ids requires root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  const std::string name = UniqueName("foreign");
  const auto listener = ActivationListener::Listen(name);
  ASSERT_TRUE(listener);
  // The other user aims at our address directly, as a hostile process would.
  const std::string address = ActivationAddress(name);
  const pid_t pid = fork();
  if (pid == 0) {
    // The group ids are dropped first, because after setresuid the process could no longer change
    // them.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    // Builds the abstract address by hand: sun_path[0] stays zero, the name follows, and the
    // length covers exactly those bytes with no terminator.
    memcpy(target.sun_path + 1, address.data(), address.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
    const bool sent =
        sendto(fd, "evil", 4, 0, reinterpret_cast<const sockaddr*>(&target), length) == 4;
    _exit(sent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the datagram went out";
  // The same-user datagram is the first and only one received, so the one from the other user was
  // dropped.
  ASSERT_TRUE(SendActivation(name, "friend"));
  ASSERT_TRUE(WaitReadable(listener->Fd()));
  EXPECT_EQ(listener->Receive(), "friend");
  EXPECT_FALSE(listener->Receive());
}

}  // namespace
}  // namespace xel2::platform

/*
 * Implements the three provider objects over TServiceObject. Each COM method runs in Guard,
 * converts its arguments and calls the server through the link's Invoke with the session number.
 * It then turns the CORBA answer into a BSTR, a task-allocator buffer or a variant array. Text
 * requests go out as UTF-8 bytes and text answers are unpacked with UnpackPayload; the Ex methods
 * pass raw bytes both ways. The New functions give each object through its own interface as
 * IUnknown.
 */
#include "servintf/providers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "servintf/orb_runtime.h"
#include "servintf/service_object.h"
#include "servintf/xel2.hh"
#include "session/payload.h"
#include "util/variant.h"

namespace xel2::servintf {

namespace {

using com::HRESULT;

// Copies a caller's request into a CORBA byte sequence. Lengths run from 0 to kMaxMessageBytes
// (67108864). A null request is refused only when the length is above 0, so (0, null) gives an
// empty sequence.
Xel2::Bytes RequestBytes(int32_t length, const uint8_t* request) {
  if (length < 0) RaiseInvalidArgument("The request length is negative");
  if (static_cast<uint32_t>(length) > kMaxMessageBytes) {
    RaiseInvalidArgument("The request has " + std::to_string(length) + " bytes, more than " +
                         std::to_string(kMaxMessageBytes));
  }
  if (length > 0) RequirePointer(request, "request");
  // Reserves the maximum, then sets the length, so the buffer holds that many bytes for the copy.
  Xel2::Bytes bytes(static_cast<CORBA::ULong>(length));
  bytes.length(static_cast<CORBA::ULong>(length));
  if (length > 0) std::memcpy(bytes.get_buffer(), request, static_cast<size_t>(length));
  return bytes;
}

Xel2::Bytes TextBytes(const std::string& text) {
  // Clamped to INT32_MAX so the int32 cast cannot wrap; RequestBytes then refuses any text longer
  // than kMaxMessageBytes.
  return RequestBytes(static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)),
                      reinterpret_cast<const uint8_t*>(text.data()));
}

// The answer in a buffer of the task allocator, which the caller frees.
void PutBytes(const Xel2::Bytes& answer, int32_t* answerLength, uint8_t** buffer) {
  const size_t size = answer.length();
  // An answer over INT32_MAX bytes could not be reported through the int32 length.
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw ECallFailure(com::E_FAIL, "The answer is too large");
  }
  // At least one byte is asked for, so an empty answer still gives a non-null buffer, with length
  // 0.
  auto* block = static_cast<uint8_t*>(com::CoTaskMemAlloc(size == 0 ? 1 : size));
  if (block == nullptr) throw ECallFailure(com::E_OUTOFMEMORY, "Out of memory");
  if (size > 0) std::memcpy(block, answer.get_buffer(), size);
  *buffer = block;
  *answerLength = static_cast<int32_t>(size);
}

// The answer's text, unpacked when it came packed.
std::string UnpackedText(const Xel2::Bytes& answer) {
  // Copies the answer because UnpackPayload works on the TBytes in place.
  TBytes bytes(answer.get_buffer(), answer.get_buffer() + answer.length());
  UnpackPayload(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A zero-based array of the sequence's elements, each made a variant by convert.
template <typename Sequence, typename Convert>
Variant ArrayOf(const Sequence& values, Convert convert) {
  // Bounds run from 0 to length - 1: a sequence of 3 gives 0..2, and an empty one gives 0..-1.
  VariantArray array(0, static_cast<int>(values.length()) - 1);
  for (CORBA::ULong i = 0; i < values.length(); ++i) {
    array.Put(static_cast<int>(i), convert(values[i]));
  }
  return array;
}

Variant IntArray(const Xel2::Longs& values) {
  return ArrayOf(values, [](CORBA::Long value) { return Variant(static_cast<int32_t>(value)); });
}

Variant TextArray(const Xel2::Texts& values) {
  return ArrayOf(values, [](const auto& text) { return Variant(std::string(text.in())); });
}

Variant FieldDefsVariant(const Xel2::FieldDefs& defs) {
  // The four lists are columns of one table indexed by field, so their lengths must match.
  const CORBA::ULong count = defs.types.length();
  if (defs.names.length() != count || defs.lengths.length() != count ||
      defs.scales.length() != count) {
    throw ECallFailure(com::E_FAIL, "The server's metadata lists differ in length");
  }
  // Slots 0 to 3 hold types, names, lengths and scales, in that order.
  VariantArray array(0, 3);
  array.Put(0, IntArray(defs.types));
  array.Put(1, TextArray(defs.names));
  array.Put(2, IntArray(defs.lengths));
  array.Put(3, IntArray(defs.scales));
  return array;
}

Variant MetadataVariant(const Xel2::Metadata& metadata) {
  // Slots 0 to 2 hold fields, header and params, each a four-column array from FieldDefsVariant.
  VariantArray array(0, 2);
  array.Put(0, FieldDefsVariant(metadata.fields));
  array.Put(1, FieldDefsVariant(metadata.header));
  array.Put(2, FieldDefsVariant(metadata.params));
  return array;
}

Variant JobStatusVariant(const Xel2::JobStatus& status) {
  // Global work amount, completion and task name go in slots 0 to 2, then the local ones in slots
  // 3 to 5.
  VariantArray array(0, 5);
  array.Put(0, static_cast<int32_t>(status.globalWorkAmount));
  array.Put(1, static_cast<int32_t>(status.globalCompletionStatus));
  array.Put(2, std::string(status.globalTaskName.in()));
  array.Put(3, static_cast<int32_t>(status.localWorkAmount));
  array.Put(4, static_cast<int32_t>(status.localCompletionStatus));
  array.Put(5, std::string(status.localTaskName.in()));
  return array;
}

class TSessionProvider final : public TServiceObject<com::ISessionProvider, Xel2::SessionProvider> {
 public:
  HRESULT Ping() override {
    // The ping ignores the session number that Invoke passes.
    return Guard([&] { Link().Invoke([](Xel2::SessionProvider_ptr p, auto) { p->Ping(); }); });
  }
  HRESULT GetServerVersion(com::BSTR* text) override {
    return Guard([&] {
      PutText(Out(text), Link().Invoke([](Xel2::SessionProvider_ptr p, auto) {
        CORBA::String_var version = p->ServerVersion();
        return std::string(version.in());
      }));
    });
  }
};

class TTransactEngine final
    : public TServiceObject<com::ITransactEngine, Xel2::TransactEngine, com::ITransactEngineEx> {
 public:
  HRESULT ProcessTask(com::PCWideChar task, com::BSTR* answer) override {
    return Guard([&] {
      Out(answer);
      // The wide task becomes UTF-8 bytes and is subject to RequestBytes' size limit.
      const Xel2::Bytes request = TextBytes(ArgumentText(task));
      // The answer may come packed; UnpackedText undoes that before the text becomes a BSTR.
      PutText(answer, UnpackedText(Process(request).in()));
    });
  }

  HRESULT StartJob(com::PCWideChar task, int32_t* jobId) override {
    return Guard([&] {
      Out(jobId);
      const std::string text = ArgumentText(task);
      *jobId = Link().Invoke([&](Xel2::TransactEngine_ptr p, CORBA::LongLong session) {
        return p->StartJob(session, text.c_str());
      });
    });
  }

  HRESULT FetchJobText(int32_t jobId, com::BSTR* answer) override {
    return Guard([&] {
      Out(answer);
      PutText(answer, UnpackedText(Fetch(jobId).in()));
    });
  }

  HRESULT GetJobStatus(int32_t jobId, Variant* status) override {
    return Guard([&] {
      Out(status);
      // The JobStatus_var owns the server's answer until JobStatusVariant has copied its fields.
      Xel2::JobStatus_var answer =
          Link().Invoke([&](Xel2::TransactEngine_ptr p, CORBA::LongLong session) {
            return p->GetJobStatus(session, jobId);
          });
      *status = JobStatusVariant(answer.in());
    });
  }

  HRESULT CancelJob(int32_t jobId, com::ComBool* cancelled) override {
    return Guard([&] {
      Out(cancelled);
      const bool done = Link().Invoke([&](Xel2::TransactEngine_ptr p, CORBA::LongLong session) {
        // The server's answer is made a bool, then a ComBool.
        return static_cast<bool>(p->CancelJob(session, jobId));
      });
      *cancelled = com::ToComBool(done);
    });
  }

  HRESULT ProcessTaskEx(int32_t requestLength, const uint8_t* request, int32_t* answerLength,
                        uint8_t** answer) override {
    return Guard([&] {
      Out(answerLength);
      Out(answer);
      const Xel2::Bytes bytes = RequestBytes(requestLength, request);
      // Raw bytes both ways: the answer is copied as it is, without unpacking, into a buffer the
      // caller frees.
      PutBytes(Process(bytes).in(), answerLength, answer);
    });
  }

  HRESULT FetchJobEx(int32_t jobId, int32_t* answerLength, uint8_t** answer) override {
    return Guard([&] {
      Out(answerLength);
      Out(answer);
      PutBytes(Fetch(jobId).in(), answerLength, answer);
    });
  }

 protected:
  // Adds ITransactEngineEx to the interfaces that TServiceObject answers.
  HRESULT QueryExtra(const com::TGUID& iid, void** object) override {
    if (iid == com::ITransactEngineEx::IID) {
      return Give(static_cast<com::ITransactEngineEx*>(this), object);
    }
    return com::E_NOINTERFACE;
  }

 private:
  // The Bytes_var owns the server's answer; callers read it through in() and copy out of it before
  // it is freed.
  Xel2::Bytes_var Process(const Xel2::Bytes& request) {
    return Link().Invoke([&](Xel2::TransactEngine_ptr p, CORBA::LongLong session) {
      return p->ProcessTask(session, request);
    });
  }

  Xel2::Bytes_var Fetch(int32_t jobId) {
    return Link().Invoke([&](Xel2::TransactEngine_ptr p, CORBA::LongLong session) {
      return p->FetchJob(session, jobId);
    });
  }
};

class TDataSetProvider final : public TServiceObject<com::IDataSetProvider, Xel2::DataSetProvider> {
 public:
  HRESULT Ping() override {
    return Guard([&] { Link().Invoke([](Xel2::DataSetProvider_ptr p, auto) { p->Ping(); }); });
  }

  HRESULT GetMetadata(com::PCWideChar providerName, Variant* data) override {
    return Guard([&] {
      Out(data);
      const std::string name = ArgumentText(providerName);
      Xel2::Metadata_var metadata =
          Link().Invoke([&](Xel2::DataSetProvider_ptr p, CORBA::LongLong session) {
            return p->GetMetadata(session, name.c_str());
          });
      *data = MetadataVariant(metadata.in());
    });
  }

  HRESULT GetMetadataText(com::PCWideChar providerName, com::BSTR* text) override {
    return Guard([&] {
      Out(text);
      const std::string name = ArgumentText(providerName);
      PutText(text, Link().Invoke([&](Xel2::DataSetProvider_ptr p, CORBA::LongLong session) {
        CORBA::String_var answer = p->GetMetadataText(session, name.c_str());
        return std::string(answer.in());
      }));
    });
  }
};

// The cast through TOwnInterface picks one IUnknown among the several bases, the same one
// QueryInterface gives for IUnknown.
template <typename T>
com::IUnknown* New() noexcept {
  T* object = new (std::nothrow) T();
  return object ? static_cast<com::IUnknown*>(static_cast<typename T::TOwnInterface*>(object))
                : nullptr;
}

}  // namespace

com::IUnknown* NewSessionProvider() noexcept {
  return New<TSessionProvider>();
}

com::IUnknown* NewTransactEngine() noexcept {
  return New<TTransactEngine>();
}

com::IUnknown* NewDataSetProvider() noexcept {
  return New<TDataSetProvider>();
}

}  // namespace xel2::servintf

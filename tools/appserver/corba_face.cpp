#include "appserver/corba_face.h"

#include <omniORB4/IIOP.h>
#include <omniORB4/omniIOR.h>
#include <omniORB4/omniInterceptors.h>

#include <climits>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "appserver/error_answer.h"
#include "appserver/listen_socket.h"
#include "appserver/wire_request.h"
#include "servintf/orb_log.h"
#include "servintf/ssl_files_context.h"
#include "servintf/xel2.hh"
#include "util/convert.h"
#include "util/xml.h"

namespace xel2::appserver {

namespace {

const char kBadRequest[] = "Неверный запрос к серверу приложений.";
const char kObjectKeys[][16] = {"SessionProvider", "TransactEngine", "DataSetProvider"};

// Room for the GIOP headers and the other arguments of a call around its task.
constexpr size_t kMessageHeadroom = 64 * 1024;

[[noreturn]] void Refuse(std::string answer) {
  throw Xel2::CallRefused(answer.c_str());
}

[[noreturn]] void RefuseError(const EServerError& error) {
  Refuse(ErrorAnswer(error));
}

std::string Text(const TBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Xel2::Bytes ToCorbaBytes(const TBytes& bytes) {
  Xel2::Bytes out(static_cast<CORBA::ULong>(bytes.size()));
  out.length(static_cast<CORBA::ULong>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) out[static_cast<CORBA::ULong>(i)] = bytes[i];
  return out;
}

// The answer of the server's own making is not what it should be: the server's fault.
[[noreturn]] void RefuseMalformed(const std::string& what) {
  RefuseError(EServerError(kErrInternal, "Внутренняя ошибка сервера приложений.", what));
}

XmlNode AnswerRoot(const std::string& text) {
  try {
    return LoadXMLRoot(text);
  } catch (const std::exception& e) {
    RefuseMalformed(e.what());
  }
}

int32_t IntAttribute(const XmlNode& node, std::string_view name) {
  int value = 0;
  if (!node || !TryStrToInt(node.Attribute(name).value_or(""), value)) {
    RefuseMalformed("the answer has no number " + std::string(name));
  }
  return value;
}

XmlNode Child(const XmlNode& node, std::string_view name) {
  for (const XmlNode& child : ChildElements(node)) {
    if (child.Name() == name) return child;
  }
  return {};
}

Xel2::JobStatus ParseJobStatus(const std::string& text) {
  const XmlNode status = Child(AnswerRoot(text), "status");
  Xel2::JobStatus out;
  out.globalWorkAmount = IntAttribute(status, "global_work_amount");
  out.globalCompletionStatus = IntAttribute(status, "global_completion_status");
  out.globalTaskName = status.Attribute("global_task_name").value_or("").c_str();
  out.localWorkAmount = IntAttribute(status, "local_work_amount");
  out.localCompletionStatus = IntAttribute(status, "local_completion_status");
  out.localTaskName = status.Attribute("local_task_name").value_or("").c_str();
  return out;
}

// One column a child element: attributes type, name, length and scale.
Xel2::FieldDefs ParseFieldDefs(const XmlNode& section) {
  Xel2::FieldDefs defs;
  if (!section) return defs;
  std::vector<XmlNode> columns;
  for (const XmlNode& column : ChildElements(section)) columns.push_back(column);
  const auto count = static_cast<CORBA::ULong>(columns.size());
  defs.types.length(count);
  defs.names.length(count);
  defs.lengths.length(count);
  defs.scales.length(count);
  for (CORBA::ULong i = 0; i < count; ++i) {
    defs.types[i] = IntAttribute(columns[i], "type");
    defs.names[i] = columns[i].Attribute("name").value_or("").c_str();
    defs.lengths[i] = IntAttribute(columns[i], "length");
    defs.scales[i] = IntAttribute(columns[i], "scale");
  }
  return defs;
}

Xel2::Metadata ParseMetadata(const std::string& text) {
  const XmlNode root = AnswerRoot(text);
  Xel2::Metadata out;
  out.fields = ParseFieldDefs(Child(root, "fields"));
  out.header = ParseFieldDefs(Child(root, "header"));
  out.params = ParseFieldDefs(Child(root, "params"));
  return out;
}

// The peer of the call this thread serves, noted by the ORB's interceptor before the upcall
// ("giop:tcp:ADDRESS:PORT"); empty for a call that did not come over the network.
thread_local std::string callPeer;

CORBA::Boolean NotePeer(omni::omniInterceptors::serverReceiveRequest_T::info_T& info) {
  const char* peer = info.peeraddress();
  callPeer = peer ? peer : "";
  return true;
}

// What the log names as the peer: "corba ADDRESS:PORT", so a line tells the face and the
// address as the HTTP face does; "corba" alone for a call that did not come over the network.
std::string TakePeer() {
  const std::string peer = std::exchange(callPeer, std::string());
  const std::string_view giop = "giop:";
  const size_t transportEnd = peer.starts_with(giop) ? peer.find(':', giop.size()) : peer.npos;
  return transportEnd == std::string::npos ? "corba" : "corba " + peer.substr(transportEnd + 1);
}

bool IsError(const TWireAnswer& answer) {
  return answer.Status.starts_with("error");
}

// What the three objects share: the core, the log and the bounds.
class TCallRunner {
 public:
  TCallRunner(TAppServer& core, TRequestLog& log, size_t maxRequestBytes)
      : core_(core), log_(log), maxRequestBytes_(maxRequestBytes) {}

  // Runs the request through the core and logs it; never throws but CallRefused.
  TWireAnswer Run(const TWireRequest& request, size_t requestBytes) {
    TLogEntry entry;
    entry.Peer = TakePeer();
    entry.Method = request.Method;
    entry.SessionId = request.SessionId;
    entry.Binary = request.Binary;
    entry.RequestBytes = requestBytes;
    TWireAnswer answer;
    try {
      answer = core_.Handle(request);
    } catch (const std::exception& e) {
      answer = RefusedRequest(
          EServerError(kErrInternal, "Внутренняя ошибка сервера приложений.", e.what()));
    }
    DescribeAnswer(answer, entry);
    log_.Write(entry);
    return answer;
  }

  // The answer text of a call whose answer is a value: an error answer raises CallRefused.
  std::string Value(const TWireRequest& request) {
    const TWireAnswer answer = Run(request, request.Task.size());
    if (IsError(answer)) Refuse(Text(answer.Body));
    return Text(answer.Body);
  }

  void CheckSize(size_t bytes, const char* method, int64_t session) {
    if (bytes <= maxRequestBytes_) return;
    TLogEntry entry;
    entry.Peer = TakePeer();
    entry.Method = method;
    entry.SessionId = std::to_string(session);
    entry.RequestBytes = bytes;
    entry.Status = "task too large";
    log_.Write(entry);
    RefuseError(EServerError(kErrBadRequest, kBadRequest,
                             "the task has " + std::to_string(bytes) + " bytes, more than " +
                                 std::to_string(maxRequestBytes_)));
  }

  TWireRequest Request(std::string method, int64_t session) {
    TWireRequest request;
    request.Method = std::move(method);
    request.SessionId = SessionText(session);
    return request;
  }

  // A client binds its objects to the low 32 bits of its session number (sign-extended); the
  // open session with those bits is meant. A number the store cannot expand goes on as sent
  // and is refused as an unknown session.
  std::string SessionText(int64_t session) const {
    if (session == 0 || session < INT32_MIN || session > INT32_MAX) return std::to_string(session);
    const int64_t full = core_.Sessions().FullSessionId(static_cast<uint32_t>(session));
    return std::to_string(full != 0 ? full : session);
  }

  TWireRequest JobRequest(std::string method, int64_t session, int32_t job) {
    TWireRequest request = Request(std::move(method), session);
    request.JobId = std::to_string(job);
    return request;
  }

 private:
  TAppServer& core_;
  TRequestLog& log_;
  size_t maxRequestBytes_;
};

class TSessionServant final : public POA_Xel2::SessionProvider {
 public:
  explicit TSessionServant(std::string version) : version_(std::move(version)) {}
  void Ping() override {}
  char* ServerVersion() override { return CORBA::string_dup(version_.c_str()); }

 private:
  std::string version_;
};

class TTransactServant final : public POA_Xel2::TransactEngine {
 public:
  explicit TTransactServant(TCallRunner& runner) : runner_(runner) {}
  void Ping() override {}

  Xel2::Bytes* ProcessTask(CORBA::LongLong session, const Xel2::Bytes& task) override {
    runner_.CheckSize(task.length(), "job_process", session);
    TWireRequest request;
    try {
      request = DecodeBinaryRequest(TBytes(task.get_buffer(), task.get_buffer() + task.length()),
                                    "job_process", runner_.SessionText(session));
    } catch (const std::exception& e) {
      RefuseError(EServerError(kErrBadRequest, kBadRequest, e.what()));
    }
    const TWireAnswer answer = runner_.Run(request, task.length());
    // A task that could not even be read is refused; every other answer, errors included, is
    // the task's answer, as the HTTP face gives it.
    if (IsError(answer) && answer.TaskTag.empty()) Refuse(Text(answer.Body));
    return new Xel2::Bytes(ToCorbaBytes(answer.Body));
  }

  CORBA::Long StartJob(CORBA::LongLong session, const char* task) override {
    const std::string text(task);
    runner_.CheckSize(text.size(), "job_start", session);
    TWireRequest request = runner_.Request("job_start", session);
    request.Task = text;
    return IntAttribute(AnswerRoot(runner_.Value(request)), "job_id");
  }

  Xel2::JobStatus* GetJobStatus(CORBA::LongLong session, CORBA::Long job) override {
    const std::string text = runner_.Value(runner_.JobRequest("job_get_status", session, job));
    return new Xel2::JobStatus(ParseJobStatus(text));
  }

  CORBA::Boolean CancelJob(CORBA::LongLong session, CORBA::Long job) override {
    const std::string text = runner_.Value(runner_.JobRequest("job_cancel", session, job));
    return IntAttribute(AnswerRoot(text), "ok") != 0;
  }

  // The job's answer as the task made it, an error answer of the task included.
  Xel2::Bytes* FetchJob(CORBA::LongLong session, CORBA::Long job) override {
    const TWireRequest request = runner_.JobRequest("job_fetch", session, job);
    return new Xel2::Bytes(ToCorbaBytes(runner_.Run(request, 0).Body));
  }

 private:
  TCallRunner& runner_;
};

class TDataSetServant final : public POA_Xel2::DataSetProvider {
 public:
  explicit TDataSetServant(TCallRunner& runner) : runner_(runner) {}
  void Ping() override {}

  Xel2::Metadata* GetMetadata(CORBA::LongLong session, const char* providerName) override {
    return new Xel2::Metadata(ParseMetadata(MetadataText(session, providerName)));
  }

  char* GetMetadataText(CORBA::LongLong session, const char* providerName) override {
    return CORBA::string_dup(MetadataText(session, providerName).c_str());
  }

 private:
  std::string MetadataText(CORBA::LongLong session, const char* providerName) {
    TWireRequest request = runner_.Request("get_metadata", session);
    request.ProviderName = providerName;
    return runner_.Value(request);
  }

  TCallRunner& runner_;
};

bool IsSsl(const TCorbaFaceOptions& options) {
  const bool any =
      !options.SslCertFile.empty() || !options.SslKeyFile.empty() || !options.SslCAFile.empty();
  const bool all =
      !options.SslCertFile.empty() && !options.SslKeyFile.empty() && !options.SslCAFile.empty();
  if (any && !all) {
    throw std::runtime_error("the CORBA TLS endpoint needs a certificate, a key and a CA file");
  }
  return all;
}

// The port of an SSL transport component: an encapsulation (byte order octet, then three
// aligned unsigned shorts: options supported, options required, port).
int SslComponentPort(const IOP::TaggedComponent& component) {
  const auto& data = component.component_data;
  if (data.length() < 8) return 0;
  const bool little = (data[0] & 1) != 0;
  return little ? data[6] | (data[7] << 8) : (data[6] << 8) | data[7];
}

// The port the ORB bound for the object, read from its reference.
int ReferencePort(CORBA::Object_ptr object) {
  omniIOR* ior = object->_PR_getobj()->_getIOR();
  int port = 0;
  const IOP::TaggedProfileList& profiles = ior->iopProfiles();
  for (CORBA::ULong i = 0; i < profiles.length() && port == 0; ++i) {
    if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(profiles[i], body);
    port = body.address.port;
    for (CORBA::ULong c = 0; c < body.components.length() && port == 0; ++c) {
      if (body.components[c].tag == IOP::TAG_SSL_SEC_TRANS) {
        port = SslComponentPort(body.components[c]);
      }
    }
  }
  ior->release();
  if (port == 0) throw std::runtime_error("the ORB bound no port");
  return port;
}

}  // namespace

struct TCorbaFace::TServants {
  TServants(TAppServer& core, TRequestLog& log, const TCorbaFaceOptions& options)
      : Runner(core, log, options.MaxRequestBytes),
        Session(options.ServerVersion),
        Transact(Runner),
        DataSet(Runner) {}

  TCallRunner Runner;
  TSessionServant Session;
  TTransactServant Transact;
  TDataSetServant DataSet;
};

TCorbaFace::TCorbaFace(TAppServer& core, TRequestLog& log, TCorbaFaceOptions options)
    : core_(core), log_(log), options_(std::move(options)) {}

TCorbaFace::~TCorbaFace() {
  Stop();
}

int TCorbaFace::Start() {
  const bool ssl = IsSsl(options_);
  if (ssl) {
    servintf::InstallSslContext(
        {options_.SslCAFile, options_.SslCertFile, options_.SslKeyFile, std::string()});
  } else {
    servintf::DropTlsOffWarning();
  }
  // omniORB binds its listener with SO_REUSEADDR only on a port it is given; for "any free
  // port" the face takes one itself, and holds it (bound with SO_REUSEADDR as well, not
  // listening) until the ORB listens on it, so no other socket can take it in between.
  platform::UniqueFd reservation;
  int port = options_.Port;
  if (port == 0) {
    reservation = BindReusable(options_.Host, 0);
    port = BoundPort(reservation.Get());
  }
  const std::string endpoint =
      std::string(ssl ? "giop:ssl:" : "giop:tcp:") + options_.Host + ":" + std::to_string(port);
  const std::string maxMessage = std::to_string(options_.MaxRequestBytes + kMessageHeadroom);
  const char* orbOptions[][2] = {
      {"endPoint", endpoint.c_str()}, {"giopMaxMsgSize", maxMessage.c_str()}, {nullptr, nullptr}};
  try {
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr, "omniORB4", orbOptions);
    omniORB::getInterceptors()->serverReceiveRequest.add(NotePeer);
    CORBA::Object_var poaObject = orb_->resolve_initial_references("omniINSPOA");
    poa_ = PortableServer::POA::_narrow(poaObject);
    PortableServer::POA_ptr poa = poa_.in();
    servants_ = std::make_unique<TServants>(core_, log_, options_);
    PortableServer::ServantBase* servants[] = {&servants_->Session, &servants_->Transact,
                                               &servants_->DataSet};
    for (size_t i = 0; i < std::size(servants); ++i) {
      PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(kObjectKeys[i]);
      poa->activate_object_with_id(id, servants[i]);
    }
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(kObjectKeys[0]);
    CORBA::Object_var reference = poa->id_to_reference(id);
    return ReferencePort(reference);
  } catch (const CORBA::Exception& e) {
    Stop();
    throw std::runtime_error(std::string("the CORBA face cannot start on ") + endpoint + ": " +
                             e._name());
  }
}

void TCorbaFace::Stop() {
  if (CORBA::is_nil(orb_)) return;
  if (!CORBA::is_nil(poa_)) poa_->destroy(true, true);
  poa_ = PortableServer::POA::_nil();
  omniORB::getInterceptors()->serverReceiveRequest.remove(NotePeer);
  orb_->destroy();
  orb_ = CORBA::ORB::_nil();
  servants_.reset();
}

}  // namespace xel2::appserver

#include "app/VantorixSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QHostAddress>

#include "platform/GuardedCall.h"
#include "platform/Guid.h"
#include "platform/XmlWriter.h"

namespace {

constexpr const char* kFormClass = "TVantorixForm";
constexpr int32_t kLowestPort = 1;
constexpr int32_t kHighestPort = 65535;

// Closes a refused client once its greeting is handed over, also when
// building or sending the greeting failed.
class TCloseWhenDone {
 public:
  explicit TCloseWhenDone(QTcpSocket* client) : client_(client) {}
  ~TCloseWhenDone() { client_->disconnectFromHost(); }
  TCloseWhenDone(const TCloseWhenDone&) = delete;
  TCloseWhenDone& operator=(const TCloseWhenDone&) = delete;

 private:
  QTcpSocket* client_;
};

// The admitted client holds remote control until it goes. One that vanishes
// without closing (a pulled cable, a machine switched off) is found by TCP
// keep-alive probes: after a minute of silence, three probes ten seconds
// apart.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;

void KeepAlive(QTcpSocket* client) {
  client->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  const int fd = static_cast<int>(client->socketDescriptor());
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

}  // namespace

// ---------------------------------------------------------------------------
// TVantorixXMLProtocol

void TVantorixXMLProtocol::NewMessage() {
  begun_ = true;
  ProtocolVersion = "1.0";
  ProtocolGuid = GuidToString(CreateGuid());
  ResultValue.reset();
}

void TVantorixXMLProtocol::SetResult(const std::string& value) {
  // RESULT has no other attribute: VALUE is its first, or replaces itself.
  OutputDebugLine(ResultValue ? "1" : "0");
  OutputDebugLine("0");
  ResultValue = value;
  OutputDebugLine("1");
}

std::string TVantorixXMLProtocol::GetMessageText() const {
  if (!begun_) return {};
  TXmlWriter writer;
  writer.StartElement("VANTORIX");
  writer.Attribute("PROTOCOL_VERSION", ProtocolVersion);
  writer.Attribute("PROTOCOL_GUID", ProtocolGuid);
  writer.StartElement("BATCH");
  writer.StartElement("COMMAND");
  writer.EndElement();
  writer.StartElement("RESULT");
  if (ResultValue) writer.Attribute("VALUE", *ResultValue);
  writer.EndElement();
  writer.EndElement();
  writer.EndElement();
  return std::move(writer.Output());
}

// ---------------------------------------------------------------------------
// TVantorixGreetingServer

TVantorixGreetingServer::TVantorixGreetingServer(QObject* parent) : QObject(parent), ServerSocket1(this) {
  connect(&ServerSocket1, &QTcpServer::newConnection, this, [this] { ServerSocket1Accept(); });
}

TVantorixGreetingServer::~TVantorixGreetingServer() {
  // The client sockets end with the server socket; what they signal then
  // must not reach this object, which is half destroyed by that time.
  for (QTcpSocket* client : ServerSocket1.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
    client->disconnect(this);
  }
}

HRESULT TVantorixGreetingServer::ActivateExternalIPControl(const TVantorixSettings& settings) {
  return GuardedCall(kFormClass, "ActivateExternalIPControl", E_FAIL, [&] {
    if (!settings.EnableIPExternalControl) return S_OK;
    DeactivateExternalIPControl();
    const int32_t port = settings.IPExternalControlPort;
    // QTcpServer would cut the port to 16 bits and listen somewhere else.
    if (port < kLowestPort || port > kHighestPort) {
      WriteErrorLine("TVantorixForm.ActivateExternalIPControl",
                     " - the port " + std::to_string(port) + " is outside 1 to 65535.");
      return E_FAIL;
    }
    if (!ServerSocket1.listen(QHostAddress::Any, static_cast<quint16>(port))) {
      WriteCallFailure(kFormClass, "ActivateExternalIPControl");
      return E_FAIL;
    }
    return S_OK;
  });
}

HRESULT TVantorixGreetingServer::DeactivateExternalIPControl() {
  return GuardedCall(kFormClass, "DeactivateExternalIPControl", E_FAIL, [&] {
    ServerSocket1.close();
    admittedClient_ = nullptr;
    for (QTcpSocket* client : ServerSocket1.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
      client->disconnectFromHost();
    }
    return S_OK;
  });
}

uint16_t TVantorixGreetingServer::ListeningPort() const {
  return ServerSocket1.isListening() ? ServerSocket1.serverPort() : 0;
}

void TVantorixGreetingServer::ServerSocket1Accept() {
  while (QTcpSocket* client = ServerSocket1.nextPendingConnection()) {
    GuardedCall(kFormClass, "ServerSocket1Accept", [&] { AcceptClient(client); });
  }
}

void TVantorixGreetingServer::AcceptClient(QTcpSocket* client) {
  connect(client, &QTcpSocket::readyRead, this, [this, client] { ServerSocket1ClientRead(client); });
  connect(client, &QAbstractSocket::errorOccurred, this,
          [this, client](QAbstractSocket::SocketError error) { ServerSocket1ClientError(client, error); });
  connect(client, &QAbstractSocket::disconnected, this, [this, client] { ClientDisconnected(client); });
  if (!admittedClient_) {
    admittedClient_ = client;
    KeepAlive(client);
    SendGreeting(client, "OK");
    return;
  }
  TCloseWhenDone closeWhenDone(client);
  SendGreeting(client, "ERROR_MULT_CONN");
}

void TVantorixGreetingServer::SendGreeting(QTcpSocket* client, const char* result) {
  Protocol.NewMessage();
  Protocol.SetResult(result);
  const std::string message = Protocol.GetMessageText();
  client->write("BEGIN_TRANSMISSION\r\n");
  client->write(message.data(), static_cast<qint64>(message.size()));
  client->write("END_TRANSMISSION\r\n");
}

// What clients send is dropped unread, so that it cannot pile up.
void TVantorixGreetingServer::ServerSocket1ClientRead(QTcpSocket* client) { client->skip(client->bytesAvailable()); }

// A peer closing its end is no error: the disconnect follows. Any other
// error ends that client's connection only; the server and the admitted
// client carry on.
void TVantorixGreetingServer::ServerSocket1ClientError(QTcpSocket* client, QAbstractSocket::SocketError error) {
  GuardedCall(kFormClass, "ServerSocket1ClientError", [&] {
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    if (client == admittedClient_) admittedClient_ = nullptr;
    client->abort();
    client->deleteLater();
  });
}

void TVantorixGreetingServer::ClientDisconnected(QTcpSocket* client) {
  if (client == admittedClient_) admittedClient_ = nullptr;
  client->deleteLater();
}

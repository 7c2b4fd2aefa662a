#pragma once
// Remote control: a TCP server that greets every client with a short XML
// message between two marker lines and admits one client at a time. It
// reads nothing from its clients and carries out no commands.
//
// A greeting on the wire:
//   BEGIN_TRANSMISSION\r\n
//   <VANTORIX PROTOCOL_VERSION="1.0" PROTOCOL_GUID="{...}">\r\n
//     <BATCH>\r\n
//       <COMMAND/>\r\n
//       <RESULT VALUE="OK"/>\r\n
//     </BATCH>\r\n
//   </VANTORIX>\r\n
//   END_TRANSMISSION\r\n
// VALUE is "OK" for the admitted client and "ERROR_MULT_CONN" for one that
// comes while another is connected; that one is closed after its greeting.

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <optional>
#include <string>

#include "app/VantorixSettings.h"
#include "platform/HResult.h"

// Builds one greeting message at a time.
class TVantorixXMLProtocol {
 public:
  // Begins a new message: version "1.0", a fresh GUID, empty BATCH,
  // COMMAND and RESULT elements.
  void NewMessage();
  // Gives RESULT its VALUE. Writes the attribute count of RESULT before, the
  // index given to VALUE, and the count after, one debug line each.
  void SetResult(const std::string& value);
  // The message as indented XML text, each line ending in "\r\n"; empty
  // before the first NewMessage.
  std::string GetMessageText() const;

 private:
  bool begun_ = false;
  std::string ProtocolVersion;
  std::string ProtocolGuid;
  std::optional<std::string> ResultValue;
};

// The server socket and its event handlers. Runs on the thread that owns
// it (the user-interface thread); events arrive through its event loop.
class TVantorixGreetingServer : public QObject {
  Q_OBJECT

 public:
  explicit TVantorixGreetingServer(QObject* parent = nullptr);
  // Closes every connection.
  ~TVantorixGreetingServer() override;

  // When the settings switch remote control on: stops the server and starts
  // it again on the settings' port, listening on every local address. A
  // port outside 1 to 65535, or one that cannot be bound, leaves the server
  // off (E_FAIL, with a line). With the switch off it does nothing.
  HRESULT ActivateExternalIPControl(const TVantorixSettings& settings);
  // Stops listening and closes every client connection.
  HRESULT DeactivateExternalIPControl();

  // The port listened on; 0 while off.
  uint16_t ListeningPort() const;

 private:
  void ServerSocket1Accept();
  void AcceptClient(QTcpSocket* client);
  void ServerSocket1ClientRead(QTcpSocket* client);
  void ServerSocket1ClientError(QTcpSocket* client, QAbstractSocket::SocketError error);
  void ClientDisconnected(QTcpSocket* client);
  void SendGreeting(QTcpSocket* client, const char* result);

  QTcpServer ServerSocket1;
  TVantorixXMLProtocol Protocol;
  QPointer<QTcpSocket> admittedClient_;
};

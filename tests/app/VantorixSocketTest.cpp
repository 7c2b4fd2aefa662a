/*
 * Drives the greeting protocol and its server over real loopback sockets, with client and server
 * sharing one thread. The plain client never blocks for long: each wait alternates a short poll
 * with handling of Qt events, which is when the server gets to accept, greet or close. Received
 * text goes to one checker that verifies framing and XML and returns the GUID for comparison. The
 * server tests each take a fresh port, activate the server, and then judge it by what clients see:
 * a greeting, silence, a close or a refused connection.
 */
#include "app/VantorixSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "XmlTestSupport.h"

namespace {

constexpr const char* kBegin = "BEGIN_TRANSMISSION\r\n";
constexpr const char* kEnd = "END_TRANSMISSION\r\n";

// A port nobody listens on right now.
uint16_t FreePort() {
  // The address starts zeroed, so bind asks for port 0 and the kernel picks an unused one;
  // getsockname then reads back which. The probe must be closed before the port is handed out, or
  // the server could not bind it.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// A remote-control client on 127.0.0.1 over a plain socket; while it waits,
// the server's events are handled.
class TTestClient {
 public:
  // The kernel completes the handshake from the listen queue, so this connect succeeds before the
  // server has handled any event. Connected() therefore proves that a listener exists, not that
  // the server has accepted the client.
  explicit TTestClient(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TTestClient() { Close(); }
  // A copy would close the same descriptor a second time.
  TTestClient(const TTestClient&) = delete;
  TTestClient& operator=(const TTestClient&) = delete;

  bool Connected() const { return connected_; }

  // The server sees this number as the connection's peer port, which lets a test find the
  // server-side socket that belongs to this client.
  uint16_t LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  // Everything received until a whole greeting has arrived or the server
  // closed the connection.
  std::string ReadGreeting() {
    ProcessEventsUntil([&] {
      Receive();
      return closed_ || received_.ends_with(kEnd);
    });
    // Emptying the buffer lets a later StaysOpenAndSilent count only bytes that came after the
    // greeting.
    return std::exchange(received_, {});
  }

  // True when the server closes the connection.
  bool WaitForClose() {
    return ProcessEventsUntil([&] {
      Receive();
      return closed_;
    });
  }

  // True when, for a while, nothing arrives and the connection stays open.
  bool StaysOpenAndSilent() {
    // Silence can only be shown by waiting it out, so a passing check costs the full 300 ms; a
    // byte or a close ends it early.
    ProcessEventsUntil([&] {
      Receive();
      return closed_ || !received_.empty();
    }, std::chrono::milliseconds(300));
    return !closed_ && received_.empty();
  }

  void Send(const std::string& text) { ASSERT_EQ(send(fd_, text.data(), text.size(), 0), ssize_t(text.size())); }

  // Ends the connection with a reset instead of an orderly close.
  void Reset() {
    // Linger switched on with a time of zero makes close drop the connection with a reset.
    const linger abortive{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    // Marks the descriptor as gone, so the destructor after an explicit Close or Reset does
    // nothing.
    fd_ = -1;
  }

 private:
  void Receive() {
    // Waits at most 5 ms and then returns to the event loop. A plain blocking recv would stall the
    // server, which needs this same thread to send anything.
    pollfd ready{fd_, POLLIN, 0};
    if (closed_ || poll(&ready, 1, 5) <= 0) return;
    char buffer[4096];
    const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
    // Zero is an orderly close by the peer and a negative count an error such as a reset; both
    // count as closed.
    if (count <= 0) {
      closed_ = true;
    } else {
      received_.append(buffer, static_cast<size_t>(count));
    }
  }

  int fd_;
  bool connected_ = false;
  // Set when the server's side ends, not by Close(), and never cleared again.
  bool closed_ = false;
  std::string received_;
};

TVantorixSettings RemoteControlOn(int32_t port) {
  TVantorixSettings settings;
  settings.EnableIPExternalControl = -1;
  // The setting is a full 32-bit number, so tests can also pass ports that do not fit 16 bits.
  settings.IPExternalControlPort = port;
  return settings;
}

// Checks the framing and the message of one greeting and gives its GUID.
std::string CheckGreeting(const std::string& greeting, const std::string& result) {
  EXPECT_TRUE(greeting.starts_with(kBegin)) << greeting;
  EXPECT_TRUE(greeting.ends_with(kEnd)) << greeting;
  // The two markers take 20 and 18 bytes. With fewer than 38, the length computed below would wrap
  // around to a huge unsigned value, and with fewer than 20 substr would throw.
  if (greeting.size() < strlen(kBegin) + strlen(kEnd)) return {};
  const std::string message = greeting.substr(strlen(kBegin), greeting.size() - strlen(kBegin) - strlen(kEnd));
  const TParsedXml xml(message);
  EXPECT_TRUE(xml.WellFormed()) << xml.Errors() << "\n" << message;
  EXPECT_EQ(xml.RootName(), "VANTORIX");
  const std::vector<std::string> root = xml.Attributes("VANTORIX");
  EXPECT_EQ(root.size(), 2u);
  // EXPECT_EQ reports but goes on, so this return keeps the indexing below within the list.
  if (root.size() != 2) return {};
  EXPECT_EQ(root[0], "PROTOCOL_VERSION=1.0");
  EXPECT_TRUE(root[1].starts_with("PROTOCOL_GUID=")) << root[1];
  const std::string guid = root[1].substr(strlen("PROTOCOL_GUID="));
  EXPECT_TRUE(std::regex_match(guid, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << guid;
  EXPECT_EQ(xml.ChildCounts("VANTORIX"), std::vector<int>{1});
  EXPECT_EQ(xml.ChildCounts("BATCH"), std::vector<int>{2});
  EXPECT_EQ(xml.Attributes("COMMAND"), std::vector<std::string>{});
  EXPECT_EQ(xml.ChildCounts("COMMAND"), std::vector<int>{0});
  EXPECT_EQ(xml.Attributes("RESULT"), std::vector<std::string>{"VALUE=" + result});
  return guid;
}

TEST(VantorixXMLProtocolTest, BuildsTheMessageInItsLayoutWithAFreshGuidEachTime) {
  TVantorixXMLProtocol protocol;
  EXPECT_EQ(protocol.GetMessageText(), "");
  std::vector<std::string> guids;
  for (const char* result : {"OK", "ERROR_MULT_CONN"}) {
    DebugLines lines;
    protocol.NewMessage();
    protocol.SetResult(result);
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"0", "0", "1"}));
    const std::string text = protocol.GetMessageText();
    // The message itself carries no markers, so they are added here to reuse the checker for
    // server greetings.
    const std::string guid = CheckGreeting(kBegin + text + kEnd, result);
    // The GUID is the one part that varies; taking it from the text itself lets everything else be
    // compared byte for byte.
    EXPECT_EQ(text, "<VANTORIX PROTOCOL_VERSION=\"1.0\" PROTOCOL_GUID=\"" + guid +
                        "\">\r\n"
                        "  <BATCH>\r\n"
                        "    <COMMAND/>\r\n"
                        "    <RESULT VALUE=\"" + result + "\"/>\r\n"
                        "  </BATCH>\r\n"
                        "</VANTORIX>\r\n");
    guids.push_back(guid);
  }
  EXPECT_NE(guids[0], guids[1]);
}

class GreetingServerTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    port_ = FreePort();
  }

  // Connects a client and reads its greeting.
  std::string Greet(TTestClient& client) {
    EXPECT_TRUE(client.Connected());
    return client.ReadGreeting();
  }

  // Declared before the server, so it is constructed first and destroyed last, and still covers
  // lines written while the server shuts down.
  DebugLines lines_;  // the protocol's count lines, kept off the output
  TVantorixGreetingServer server_;
  uint16_t port_ = 0;
};

TEST_F(GreetingServerTest, AdmitsOneClientAtATime) {
  ASSERT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(port_)), S_OK);
  ASSERT_EQ(server_.ListeningPort(), port_);

  TTestClient first(port_);
  const std::string firstGuid = CheckGreeting(Greet(first), "OK");
  EXPECT_TRUE(first.StaysOpenAndSilent());

  TTestClient second(port_);
  const std::string secondGuid = CheckGreeting(Greet(second), "ERROR_MULT_CONN");
  EXPECT_TRUE(second.WaitForClose());
  EXPECT_NE(firstGuid, secondGuid);

  // What a client sends gets no answer and changes nothing.
  first.Send("HELLO\r\n<COMMAND/>\r\n");
  EXPECT_TRUE(first.StaysOpenAndSilent());
  TTestClient third(port_);
  CheckGreeting(Greet(third), "ERROR_MULT_CONN");
  EXPECT_TRUE(third.WaitForClose());
  EXPECT_TRUE(first.StaysOpenAndSilent());

  // Once the first has gone, the next one is admitted.
  first.Close();
  // The server learns of the close only while events are handled, so early probes may still be
  // refused. Each try uses a new connection, which ends with the lambda.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    TTestClient probe(port_);
    return probe.ReadGreeting().find("VALUE=\"OK\"") != std::string::npos;
  }));
}

// A client that vanishes without closing must not hold remote control for
// ever: the admitted connection sends keep-alive probes.
TEST_F(GreetingServerTest, TheAdmittedConnectionIsKeptAliveByProbes) {
  ASSERT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(port_)), S_OK);
  TTestClient client(port_);
  CheckGreeting(Greet(client), "OK");
  const QList<QTcpSocket*> accepted = server_.findChildren<QTcpSocket*>();
  ASSERT_EQ(accepted.size(), 1);
  const int fd = static_cast<int>(accepted[0]->socketDescriptor());
  // Starts from -1, a value none of the checks expect, so a failed call cannot pass for a match.
  const auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  // A silent peer is first probed after 60 s, then every 10 s; after three unanswered probes the
  // connection fails, at about 60 + 3 * 10 = 90 s.
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
}

TEST_F(GreetingServerTest, AClientErrorEndsThatConnectionOnly) {
  ASSERT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(port_)), S_OK);
  TTestClient first(port_);
  CheckGreeting(Greet(first), "OK");

  // A refused client that resets its connection leaves the admitted one alone.
  {
    TTestClient refused(port_);
    ASSERT_TRUE(refused.Connected());
    // No events have been handled since the connect, so the reset reaches the connection before
    // the server has dealt with it.
    refused.Reset();
  }
  EXPECT_TRUE(first.StaysOpenAndSilent());

  // An error on a refused client's connection, raised as soon as the server
  // has taken it, ends that connection only.
  auto* listener = server_.findChild<QTcpServer*>();
  ASSERT_NE(listener, nullptr);
  TTestClient second(port_);
  const uint16_t secondPort = second.LocalPort();
  // Qt runs slots in the order they were connected, so this one comes after any the server
  // attached to the signal during activation.
  const QMetaObject::Connection raiseError = QObject::connect(listener, &QTcpServer::newConnection, [&] {
    for (QTcpSocket* connection : listener->findChildren<QTcpSocket*>()) {
      if (connection->peerPort() == secondPort) emit connection->errorOccurred(QAbstractSocket::NetworkError);
    }
  });
  EXPECT_TRUE(second.WaitForClose());
  // The slot refers to locals of this test and must not run for the clients that follow.
  QObject::disconnect(raiseError);
  EXPECT_TRUE(first.StaysOpenAndSilent());
  TTestClient third(port_);
  CheckGreeting(Greet(third), "ERROR_MULT_CONN");
  ASSERT_TRUE(third.WaitForClose());

  // An error on the admitted client's connection closes it; the server goes
  // on listening and admits the next client.
  for (QTcpSocket* connection : listener->findChildren<QTcpSocket*>()) {
    if (connection->peerPort() == first.LocalPort()) emit connection->errorOccurred(QAbstractSocket::NetworkError);
  }
  EXPECT_TRUE(first.WaitForClose());
  EXPECT_EQ(server_.ListeningPort(), port_);
  TTestClient next(port_);
  CheckGreeting(Greet(next), "OK");
}

TEST_F(GreetingServerTest, AnotherPortMovesTheListenerAndDropsTheClient) {
  ASSERT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(port_)), S_OK);
  TTestClient client(port_);
  CheckGreeting(Greet(client), "OK");

  const uint16_t newPort = FreePort();
  // With equal ports the checks below could not tell a moved listener from one that stayed.
  ASSERT_NE(newPort, port_);
  ASSERT_EQ(server_.DeactivateExternalIPControl(), S_OK);
  ASSERT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(newPort)), S_OK);
  EXPECT_EQ(server_.ListeningPort(), newPort);
  EXPECT_TRUE(client.WaitForClose());
  EXPECT_FALSE(TTestClient(port_).Connected());
  TTestClient moved(newPort);
  CheckGreeting(Greet(moved), "OK");
}

TEST_F(GreetingServerTest, SwitchedOffNoPortIsOpen) {
  TVantorixSettings settings = RemoteControlOn(port_);
  settings.EnableIPExternalControl = 0;
  // Being switched off is not an error: the call succeeds and simply opens nothing.
  EXPECT_EQ(server_.ActivateExternalIPControl(settings), S_OK);
  EXPECT_EQ(server_.ListeningPort(), 0);
  EXPECT_FALSE(TTestClient(port_).Connected());

  // Switching off in the preferences: deactivation, then an activation that does nothing.
  ASSERT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(port_)), S_OK);
  // Shows that the port really was open, so the refusal after deactivation means something. The
  // temporary client is gone at the end of the statement.
  ASSERT_TRUE(TTestClient(port_).Connected());
  EXPECT_EQ(server_.DeactivateExternalIPControl(), S_OK);
  EXPECT_EQ(server_.ActivateExternalIPControl(settings), S_OK);
  EXPECT_EQ(server_.ListeningPort(), 0);
  EXPECT_FALSE(TTestClient(port_).Connected());
}

TEST_F(GreetingServerTest, APortOutsideItsRangeLeavesTheServerOff) {
  // Covers both sides of the range. The last value would wrap to the valid port if cut to 16 bits:
  // with port_ 40000 it is 105536, and 105536 - 65536 = 40000.
  for (const int32_t port : {0, -1, 65536, 65536 + port_}) {
    SCOPED_TRACE(port);
    // Each round starts from a listening server, so the checks also show that a rejected port
    // closes the listener already open.
    ASSERT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(port_)), S_OK);
    DebugLines lines;
    EXPECT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(port)), E_FAIL);
    EXPECT_EQ(lines.Lines(),
              std::vector<std::string>{"rqx: Error in TVantorixForm.ActivateExternalIPControl - the port " +
                                       std::to_string(port) + " is outside 1 to 65535."});
    EXPECT_EQ(server_.ListeningPort(), 0);
    EXPECT_FALSE(TTestClient(port_).Connected());  // not on the port cut to 16 bits either
  }
}

TEST_F(GreetingServerTest, APortInUseLeavesTheServerOffWithALine) {
  TVantorixGreetingServer other;
  // Holds the port for the whole test, so the second server's attempt to listen on it must fail.
  ASSERT_EQ(other.ActivateExternalIPControl(RemoteControlOn(port_)), S_OK);
  DebugLines lines;
  EXPECT_EQ(server_.ActivateExternalIPControl(RemoteControlOn(port_)), E_FAIL);
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{"rqx: Error in TVantorixForm.ActivateExternalIPControl call..."});
  EXPECT_EQ(server_.ListeningPort(), 0);
}

}  // namespace

#include "custom_server_socket.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "loopback.h"
#include "process_threads.h"
#include "server_socket.h"
#include "socket_checks.h"
#include "socket_fixture.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace checks = socket_checks;

TEST(ServerSocketOpenClose, OpenListensWithAnAcceptThreadAndCloseEndsIt) {
  TEventLog log;
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  log.Watch(server);
  EXPECT_EQ(server.BlockMode(), bmThreadBlocking);
  server.Open();
  EXPECT_EQ(log.Events(), TEvents{"create"});
  EXPECT_TRUE(server.Active());
  EXPECT_TRUE(server.Listening());
  EXPECT_FALSE(checks::Inheritable(server.Handle()));
  EXPECT_EQ(ThreadsNamed("quelt-accept").size(), 1u);
  EXPECT_TRUE(server.Listen(5));  // listens already: no second listen call
  server.Close();
  EXPECT_EQ(log.Events(), (TEvents{"create", "destroy"}));
  EXPECT_FALSE(server.Listening());
  EXPECT_FALSE(server.Active());
  // Close ends the accept thread's wait on the handle; the thread then frees itself.
  EXPECT_TRUE(PoolThreadsGone());
}

TEST(ServerSocketOpenClose, APortHeldByALiveListenerFailsTheBindAndReachesOnError) {
  loopback::TListener holder;
  TServerSocket server(nullptr);
  server.SetLocalHost("127.0.0.1");
  server.SetLocalPort(std::to_string(holder.Port()));
  TEventLog log;
  log.Watch(server);
  server.Open();
  EXPECT_EQ(log.Events(), (TEvents{"create", ErrorEvent(checks::AddressInUse)}));
  EXPECT_TRUE(server.Active());
  EXPECT_FALSE(server.Listening());
  EXPECT_TRUE(ThreadsNamed("quelt-accept").empty());
  server.Close();
  EXPECT_FALSE(server.Active());
}

TEST(ServerSocketOpenClose, OpenOnAnOpenSocketRepeatsTheBindWhichFailsAndGoesOnListening) {
  std::atomic<int> accepted{0};
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.OnAccept = [&](TObject*, TCustomWinSocket*) { ++accepted; };
  server.Open();
  const TSocketHandle handle = server.Handle();
  TEventLog log;
  log.Watch(server);
  server.Open();
  EXPECT_EQ(log.Events(), TEvents{ErrorEvent(checks::InvalidArgument)});
  EXPECT_EQ(server.Handle(), handle);
  EXPECT_TRUE(server.Listening());
  loopback::TFd client = loopback::Connect(ServerPort(server));
  EXPECT_TRUE(WaitUntil([&] { return accepted.load() == 1; }));
}

TEST(ServerSocketBlockMode, BlockingModeListensWithoutAcceptThreadAndTheOwnerAccepts) {
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.Open();
  TEventLog log;
  log.Watch(server);
  server.SetBlockMode(bmBlocking);  // closes the open socket
  EXPECT_EQ(log.Events(), TEvents{"destroy"});
  EXPECT_FALSE(server.Active());
  ASSERT_TRUE(PoolThreadsGone());

  server.Open();
  ASSERT_TRUE(server.Listening());
  EXPECT_TRUE(ThreadsNamed("quelt-accept").empty());
  loopback::TFd client = loopback::Connect(ServerPort(server));
  ASSERT_TRUE(client.Valid());

  TProbeWinSocket accepted(nullptr);
  TEventLog acceptedLog;
  acceptedLog.Watch(accepted);
  std::vector<std::string> seen;
  std::thread::id handlerThread;
  server.OnAccept = [&](TObject* Sender, TCustomWinSocket* ClientSocket) {
    EXPECT_EQ(Sender, &server);
    EXPECT_EQ(ClientSocket, &accepted);
    handlerThread = std::this_thread::get_id();
    seen.push_back(ClientSocket->RemoteHost + ":" + ClientSocket->RemotePort);
  };
  ASSERT_TRUE(server.Accept(accepted));
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(seen, std::vector<std::string>{"127.0.0.1:" + std::to_string(LocalPort(client.Get()))});
  // Filled in without Open: no OnCreateHandle, no OnConnect; the settings come from the server.
  EXPECT_TRUE(acceptedLog.Events().empty());
  EXPECT_TRUE(accepted.Active());
  EXPECT_TRUE(accepted.Connected());
  EXPECT_FALSE(checks::Inheritable(accepted.Handle()));
  EXPECT_FALSE(checks::NonBlocking(accepted.Handle()));
  EXPECT_EQ(accepted.AddressFamily(), 2);
  EXPECT_EQ(accepted.Protocol(), 0);
  EXPECT_EQ(accepted.SocketType(), 0);
  EXPECT_EQ(accepted.BaseBlockMode(), bmBlocking);
  EXPECT_EQ(accepted.BytesReceived(), 0);
  EXPECT_EQ(accepted.BytesSent(), 0);
  accepted.Close();
  EXPECT_EQ(acceptedLog.Events(), (TEvents{"disconnect", "destroy"}));
  EXPECT_TRUE(loopback::PeerEnded(client.Get()));
}

TEST(ServerSocketBlockMode, NonBlockingModeAcceptsNonBlockingConnectionsAndReportsAnEmptyQueue) {
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.SetBlockMode(bmNonBlocking);
  server.Open();
  ASSERT_TRUE(server.Listening());
  TEventLog log;
  log.Watch(server);
  TProbeWinSocket accepted(nullptr);
  EXPECT_FALSE(server.Accept(accepted));
  EXPECT_EQ(log.Events(), TEvents{ErrorEvent(checks::WouldBlock)});
  EXPECT_FALSE(accepted.Active());
  EXPECT_EQ(accepted.Handle(), NoSocket);

  loopback::TFd client = loopback::Connect(ServerPort(server));
  ASSERT_TRUE(WaitUntil([&] { return server.Accept(accepted); }));
  EXPECT_EQ(accepted.BaseBlockMode(), bmNonBlocking);
  EXPECT_TRUE(checks::NonBlocking(accepted.Handle()));
}

TEST(ServerSocketAccept, AFailedAcceptIsReportedAndLeavesTheClientSocket) {
  struct TCase {
    const char* Name;
    bool HandlerRaises;
  };
  for (const TCase& c : {TCase{"reported", false}, TCase{"the handler raises", true}}) {
    SCOPED_TRACE(c.Name);
    TServerSocket server(nullptr);
    server.SetBlockMode(bmBlocking);
    std::vector<int> codes;
    server.OnError = [&](TObject*, std::int32_t& Code) {
      codes.push_back(Code);
      if (c.HandlerRaises) throw std::runtime_error("handler");
    };
    bool fired = false;
    server.OnAccept = [&](TObject*, TCustomWinSocket*) { fired = true; };
    TProbeWinSocket accepted(nullptr);
    EXPECT_FALSE(server.Accept(accepted));  // not open: no handle to accept on
    EXPECT_EQ(codes, std::vector<int>{checks::NotASocket});
    EXPECT_FALSE(fired);
    EXPECT_FALSE(accepted.Active());
  }
}

TEST(ServerSocketThreads, OnAcceptFiresOnAWorkerWithThePeerFilledIn) {
  std::mutex mutex;
  std::string peer;
  std::thread::id handlerThread;
  TObject* sender = nullptr;
  bool fresh = false;
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.OnAccept = [&](TObject* Sender, TCustomWinSocket* ClientSocket) {
    std::lock_guard lock(mutex);
    sender = Sender;
    handlerThread = std::this_thread::get_id();
    peer = ClientSocket->RemoteHost + ":" + ClientSocket->RemotePort;
    fresh = ClientSocket->Connected() && ClientSocket->Active() && ClientSocket->BytesSent() == 0 && !checks::Inheritable(ClientSocket->Handle());
    ClientSocket->SendLine("OK", "\r\n");
  };
  server.Open();
  loopback::TFd client = loopback::Connect(ServerPort(server));
  EXPECT_EQ(loopback::ReceiveAll(client.Get()), "OK\r\n");  // ends: the worker frees the connection
  std::lock_guard lock(mutex);
  EXPECT_EQ(sender, &server);
  EXPECT_NE(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(peer, "127.0.0.1:" + std::to_string(LocalPort(client.Get())));
  EXPECT_TRUE(fresh);
}

TEST(ServerSocketThreads, WithOnAcceptUnassignedEachConnectionIsAcceptedAndShutDownAtOnce) {
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.Open();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    loopback::TFd client = loopback::Connect(ServerPort(server));
    ASSERT_TRUE(client.Valid());
    EXPECT_TRUE(loopback::PeerEnded(client.Get()));
    EXPECT_EQ(loopback::ReceiveAll(client.Get()), "");
  }
}

TEST(ServerSocketThreads, CloseThenOpenServesNewConnectionsWithANewPoolWhileOldWorkersFinish) {
  TGate gate;
  std::mutex mutex;
  std::vector<int> served;  // the workers' task ids
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.OnAccept = [&](TObject*, TCustomWinSocket* ClientSocket) {
    {
      std::lock_guard lock(mutex);
      served.push_back(CurrentThreadId());
    }
    if (ClientSocket->WaitForData(5000) && ClientSocket->ReceiveLine("\r\n") == "hold") gate.Pass();
    ClientSocket->SendLine("done", "\r\n");
  };
  server.Open();
  const int port = ServerPort(server);
  loopback::TFd held = loopback::Connect(port);
  loopback::SendAll(held.Get(), "hold\r\n");
  ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));

  server.Close();
  EXPECT_FALSE(server.Listening());
  EXPECT_EQ(gate.Waiting(), 1);  // the handler already running goes on
  server.SetLocalPort(std::to_string(port));
  server.Open();
  ASSERT_TRUE(server.Listening());
  loopback::TFd fresh = loopback::Connect(port);
  loopback::SendAll(fresh.Get(), "go\r\n");
  EXPECT_EQ(loopback::ReceiveAll(fresh.Get()), "done\r\n");
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(served.size(), 2u);
    EXPECT_NE(served[0], served[1]);  // the new accept thread started with an empty pool
  }
  gate.Release();
  EXPECT_EQ(loopback::ReceiveAll(held.Get()), "done\r\n");
  // The old worker ends after its connection, and the old accept thread with it; the new period
  // keeps its own.
  const int oldWorker = served[0];
  EXPECT_TRUE(WaitUntil([&] {
    const auto workers = ThreadsNamed("quelt-worker");
    return std::find(workers.begin(), workers.end(), oldWorker) == workers.end() && ThreadsNamed("quelt-accept").size() == 1;
  }));
  EXPECT_FALSE(ThreadsNamed("quelt-worker").empty());
}

TEST(ServerSocketThreads, AfterFreeingTheServerNoHandlerRunsAndNothingTouchesItOrItsOwner) {
  auto* server = new TServerSocket(nullptr);
  ListenOnLoopback(*server);
  // What the owner frees right after the server: the handlers read it while they serve.
  auto* table = new std::string("OPEN");
  std::atomic<bool> freed{false};
  std::atomic<int> inside{0};
  std::atomic<int> served{0};
  std::atomic<int> late{0};
  server->OnError = [&](TObject*, std::int32_t&) {
    if (freed) ++late;
  };
  server->OnAccept = [&](TObject*, TCustomWinSocket* ClientSocket) {
    if (freed) ++late;
    ++inside;
    ++served;
    ClientSocket->SetReceiveTimeOut(15);
    while (ClientSocket->WaitForData(5000))
      if (ClientSocket->ReceiveLine("\r\n").rfind(*table, 0) != 0) break;
    ClientSocket->SendLine("bye", "\r\n");
    ClientSocket->Close();
    if (freed) ++late;
    --inside;
  };
  server->Open();
  const int port = ServerPort(*server);
  // Ten connections being served, two more waiting in the listen queue.
  std::vector<loopback::TFd> clients;
  for (int i = 0; i < 12; ++i) {
    clients.push_back(loopback::Connect(port));
    loopback::SendAll(clients.back().Get(), "OPEN a\r\n");
  }
  ASSERT_TRUE(WaitUntil([&] { return served.load() == 10; }));

  delete server;
  EXPECT_EQ(inside.load(), 0);  // every handler had returned
  freed = true;
  delete table;

  // Cut, not timed out: the handlers' replies failed, and the waiting connections were refused.
  for (auto& client : clients) EXPECT_EQ(loopback::ReceiveAll(client.Get()), "");
  EXPECT_TRUE(PoolThreadsGone());
  EXPECT_EQ(served.load(), 10);
  EXPECT_EQ(late.load(), 0);
}

}  // namespace

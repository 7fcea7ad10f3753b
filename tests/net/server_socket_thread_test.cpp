#include "server_socket_thread.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "client_socket_thread.h"
#include "loopback.h"
#include "process_threads.h"
#include "server_socket.h"
#include "socket_fixture.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

constexpr int PoolLimit = 10;

// The task ids of the workers that ran handlers, from any thread.
class TWorkerRecord {
public:
  void Add() {
    std::lock_guard lock(FMutex);
    FTasks.insert(CurrentThreadId());
    ++FCalls;
  }
  std::size_t Distinct() {
    std::lock_guard lock(FMutex);
    return FTasks.size();
  }
  int Calls() {
    std::lock_guard lock(FMutex);
    return FCalls;
  }

private:
  std::mutex FMutex;
  std::set<int> FTasks;
  int FCalls = 0;
};

// One controller: connects, sends a line, reads the reply to the end.
std::string Exchange(int Port, const std::string& Line) {
  loopback::TFd client = loopback::Connect(Port);
  if (!client.Valid()) return "no connection";
  loopback::SendAll(client.Get(), Line);
  return loopback::ReceiveAll(client.Get(), 20s);
}

// A handler in the manner of the command connection: lines until one without a space, then a reply.
void Answer(TCustomWinSocket* ClientSocket) {
  ClientSocket->SetReceiveTimeOut(15);
  while (ClientSocket->WaitForData(5000))
    if (ClientSocket->ReceiveLine("\r\n").find(' ') == std::string::npos) break;
  ClientSocket->SendLine("OK", "\r\n");
  ClientSocket->Close();
}

// A server on loopback whose handler answers like the command connection and records its workers.
struct TAnsweringServer {
  TWorkerRecord Workers;
  TServerSocket Server{nullptr};
  int Port = 0;

  TAnsweringServer() {
    ListenOnLoopback(Server);
    Server.OnAccept = [this](TObject*, TCustomWinSocket* ClientSocket) {
      Workers.Add();
      Answer(ClientSocket);
    };
    Server.Open();
    Port = ServerPort(Server);
  }
};

TEST(WorkerPool, ALongSeriesOfConnectionsIsServedByAFewReusedWorkers) {
  TAnsweringServer answering;
  constexpr int Connections = 200;
  for (int i = 0; i < Connections; ++i) ASSERT_EQ(Exchange(answering.Port, "OPEN x\r\n\r\n"), "OK\r\n") << i;
  EXPECT_EQ(answering.Workers.Calls(), Connections);
  EXPECT_LE(answering.Workers.Distinct(), static_cast<std::size_t>(PoolLimit));
  EXPECT_LE(answering.Server.GetServerThread()->PoolSize(), static_cast<std::size_t>(PoolLimit));
  EXPECT_LE(ThreadsNamed("quelt-worker").size(), static_cast<std::size_t>(PoolLimit));
}

TEST(WorkerPool, MoreConcurrentControllersThanWorkersAreAllServedByAtMostTenWorkers) {
  TAnsweringServer answering;
  std::atomic<int> answered{0};
  std::vector<std::thread> controllers;
  constexpr int Controllers = 16;
  constexpr int Rounds = 10;
  for (int i = 0; i < Controllers; ++i)
    controllers.emplace_back([&] {
      for (int round = 0; round < Rounds; ++round)
        if (Exchange(answering.Port, "CLOSE x\r\nGET\r\n") == "OK\r\n") ++answered;
    });
  for (auto& controller : controllers) controller.join();
  EXPECT_EQ(answered.load(), Controllers * Rounds);
  EXPECT_LE(answering.Workers.Distinct(), static_cast<std::size_t>(PoolLimit));
  EXPECT_LE(ThreadsNamed("quelt-worker").size(), static_cast<std::size_t>(PoolLimit));
}

TEST(WorkerPool, ElevenHeldAtOnceTenAreServedTheEleventhAfterOneReturnsAndNothingSpins) {
  TGate gate;
  std::atomic<int> entered{0};
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.OnAccept = [&](TObject*, TCustomWinSocket* ClientSocket) {
    ++entered;
    gate.Pass();
    ClientSocket->SendLine("OK", "\r\n");
  };
  server.Open();
  const int port = ServerPort(server);
  std::vector<loopback::TFd> clients;
  for (int i = 0; i < 10; ++i) clients.push_back(loopback::Connect(port));
  ASSERT_TRUE(WaitUntil([&] { return entered.load() == PoolLimit; }));
  clients.push_back(loopback::Connect(port));  // completes in the listen queue, not accepted
  ASSERT_TRUE(clients.back().Valid());

  // A second with every worker busy and a connection waiting: the accept thread waits for a worker
  // instead of passing on, so the whole process stays near idle. A spinning accept loop would use
  // about the whole second.
  const auto cpuBefore = ProcessCpuTime();
  const auto wallBefore = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitUntil([&] { return entered.load() > PoolLimit; }, 1s));
  const auto cpu = ProcessCpuTime() - cpuBefore;
  const auto wall = std::chrono::steady_clock::now() - wallBefore;
  EXPECT_LT(cpu, wall / 4) << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count() << " ms of processor time";
  EXPECT_EQ(ThreadsNamed("quelt-worker").size(), static_cast<std::size_t>(PoolLimit));

  gate.Release();
  EXPECT_TRUE(WaitUntil([&] { return entered.load() == PoolLimit + 1; }));
  gate.Open();
  for (auto& client : clients) EXPECT_EQ(loopback::ReceiveAll(client.Get()), "OK\r\n");
}

// Handlers that say they are idle and wait for lines that never come: while every worker holds
// one and a connection waits, the one idle longest is asked to give way, its wait ends, and its
// worker takes the waiting connection. Handlers that never say so are never asked.
TEST(WorkerPool, WhileEveryWorkerIsBusyTheConnectionIdleLongestGivesWayToOneThatWaits) {
  struct TCase {
    const char* Name;
    bool MarkIdle;
  };
  for (const TCase& c : {TCase{"idle handlers", true}, TCase{"handlers that never say they are idle", false}}) {
    SCOPED_TRACE(c.Name);
    std::atomic<int> entered{0};
    std::atomic<int> gaveWay{0};
    std::atomic<bool> released{false};
    TServerSocket server(nullptr);
    ListenOnLoopback(server);
    server.OnAccept = [&](TObject*, TCustomWinSocket* ClientSocket) {
      const int number = ++entered;
      if (number > PoolLimit) {
        ClientSocket->SendLine("served", "\r\n");
        return;
      }
      if (c.MarkIdle) ClientSocket->MarkIdle();
      // As the command connection waits: its waits end once it is asked to give way.
      while (!ClientSocket->GiveWayAsked() && !released) ClientSocket->WaitForData(100);
      if (ClientSocket->GiveWayAsked()) ++gaveWay;
      ClientSocket->SendLine(ClientSocket->GiveWayAsked() ? "gave way" : "released", "\r\n");
    };
    server.Open();
    const int port = ServerPort(server);
    std::vector<loopback::TFd> held;
    for (int i = 0; i < PoolLimit; ++i) {
      held.push_back(loopback::Connect(port));
      // One after another, so that the first is the one idle longest.
      ASSERT_TRUE(WaitUntil([&] { return entered.load() == i + 1; }));
    }
    loopback::TFd waiting = loopback::Connect(port);
    if (c.MarkIdle) {
      EXPECT_EQ(loopback::ReceiveAll(waiting.Get(), 20s), "served\r\n");
      EXPECT_EQ(loopback::ReceiveAll(held.front().Get(), 5s), "gave way\r\n");
      EXPECT_EQ(gaveWay.load(), 1) << "one at a time, for the one connection that waited";
    } else {
      EXPECT_FALSE(WaitUntil([&] { return entered.load() > PoolLimit; }, 2s));
      EXPECT_EQ(gaveWay.load(), 0);
    }
    released = true;
    EXPECT_TRUE(WaitUntil([&] { return entered.load() == PoolLimit + 1; }));
  }
}

TEST(WorkerPool, AHandlerThatRaisesClosesItsConnectionAndEndsOnlyItsWorker) {
  std::atomic<int> raisingTask{0};
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.OnAccept = [&](TObject*, TCustomWinSocket* ClientSocket) {
    if (raisingTask.load() == 0) {
      raisingTask = CurrentThreadId();
      throw std::runtime_error("handler");
    }
    Answer(ClientSocket);
  };
  server.Open();
  const int port = ServerPort(server);
  EXPECT_EQ(Exchange(port, "x\r\n"), "");  // closed without a reply
  // That worker ends and leaves the pool; the others, or new ones, serve what follows.
  EXPECT_TRUE(WaitUntil([&] {
    const auto workers = ThreadsNamed("quelt-worker");
    return std::find(workers.begin(), workers.end(), raisingTask.load()) == workers.end();
  }));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Exchange(port, "x\r\n"), "OK\r\n");
}

// A worker supplied through OnGetThread, which tells when it is freed.
class TCountedWorker : public TClientSocketThread {
public:
  TCountedWorker(TServerSocketThread* ServerSocketThread, std::shared_ptr<std::atomic<int>> Freed)
      : TClientSocketThread(ServerSocketThread), FFreed(std::move(Freed)) {}
  ~TCountedWorker() override { ++*FFreed; }

private:
  std::shared_ptr<std::atomic<int>> FFreed;
};

TEST(WorkerPool, WorkersFromOnGetThreadServeAndAreAllFreedOnceTheServerIsFreed) {
  auto freed = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> supplied{0};
  auto* server = new TServerSocket(nullptr);
  ListenOnLoopback(*server);
  server->OnGetThread = [&, freed](TObject* Sender, TClientSocketThread*& ClientSocketThread) {
    EXPECT_EQ(Sender, server);
    EXPECT_EQ(ClientSocketThread, nullptr);
    ClientSocketThread = new TCountedWorker(server->GetServerThread(), freed);
    ++supplied;
  };
  TGate gate;
  server->OnAccept = [&](TObject*, TCustomWinSocket* ClientSocket) {
    gate.Pass();
    ClientSocket->SendLine("OK", "\r\n");
  };
  server->Open();
  const int port = ServerPort(*server);
  std::vector<loopback::TFd> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(loopback::Connect(port));
  ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 3; }));
  EXPECT_GE(supplied.load(), 3);
  gate.Open();
  for (auto& client : clients) EXPECT_EQ(loopback::ReceiveAll(client.Get()), "OK\r\n");

  delete server;  // the accept thread ends, terminates its idle workers and waits for them
  EXPECT_TRUE(WaitUntil([&] { return freed->load() == supplied.load(); }));
  EXPECT_TRUE(PoolThreadsGone());
}

TEST(WorkerPool, FindIdleThreadLooksRoundThePoolFromTheOneAfterTheLastLookedAt) {
  // Not opened: the accept thread stays suspended, and so do the workers it is given, which
  // therefore all count as idle.
  TServerSocket server(nullptr);
  TServerSocketThread* acceptThread = server.GetServerThread();
  std::vector<TClientSocketThread*> pool;
  for (int i = 0; i < 3; ++i) pool.push_back(acceptThread->AddClientThread());
  ASSERT_EQ(acceptThread->PoolSize(), 3u);
  const std::vector<TClientSocketThread*> expected{pool[1], pool[2], pool[0], pool[1], pool[2]};
  std::vector<TClientSocketThread*> found;
  for (std::size_t i = 0; i < expected.size(); ++i) found.push_back(acceptThread->FindIdleThread());
  EXPECT_EQ(found, expected);
  for (int i = 3; i < PoolLimit; ++i) EXPECT_NE(acceptThread->AddClientThread(), nullptr);
  EXPECT_EQ(acceptThread->AddClientThread(), nullptr);  // the pool is full
  EXPECT_EQ(acceptThread->PoolSize(), static_cast<std::size_t>(PoolLimit));

  server.Close();
  EXPECT_EQ(acceptThread->AddClientThread(), nullptr);  // the socket has closed for it
  // Started now, the thread finds its period over, ends, and stops and frees its workers.
  acceptThread->Resume();
  EXPECT_TRUE(PoolThreadsGone());
}

}  // namespace

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "server_socket.h"
#include "string_list.h"

// The state and the operations of the command service that the main window holds: the folders, the
// launch tables and the command server. Kept apart from the window so that it builds and is tested
// without the toolkit. The fields are written only on the main thread, before the server opens, and
// only read afterwards.
class TCommandService {
public:
  TCommandService() = default;
  TCommandService(const TCommandService&) = delete;
  TCommandService& operator=(const TCommandService&) = delete;
  virtual ~TCommandService() = default;

  std::string AppDir;  // the executable's folder, with a trailing separator
  std::string ResDir;  // AppDir + "res" + the separator
  // The launch tables: extension to type word, and type word to program. Made by
  // LoadLaunchTables, freed by the main window's destruction after the server (BinMap first).
  std::unique_ptr<TStringList> ExtMap;
  std::unique_ptr<TStringList> BinMap;
  // The command server on port 10080, made by StartCommandServer. Freeing it cuts the connections
  // still being served and waits until no handler runs, so the tables may be freed after it.
  std::unique_ptr<TServerSocket> Server;

  // Creates both tables, then loads AppDir + "ext.ini" and AppDir + "bin.ini" and logs their text
  // (CR LF, the ext.ini lines, the bin.ini lines, CR LF). A file that cannot be loaded ends the
  // step silently with what was loaded kept; nothing escapes it. Main thread, after AppDir is
  // set and before the server opens.
  void LoadLaunchTables();

  // Asks the known player windows to close, the first of each class or title only, and does not
  // wait: X11 windows (XWayland's too), and for a name that no X11 window answers to, the first
  // native window of a Wayland compositor that lists them with that app id or title. Any thread,
  // several at once.
  void ClosePlayers() const;
  // True when an X11 window was found and asked to close.
  bool CloseWindowByClass(const std::string& ClassName) const;
  bool CloseWindowByTitle(const std::string& Title) const;

  // Start the program that BinMap names for "ppt", "video" or the given type, in ResDir, and do not
  // wait for it. FileName is relative to ResDir, a backslash in it a folder separator; a name with a
  // double quote starts nothing, and a name that would reach outside ResDir starts nothing and is
  // logged. Any thread, several at once, while the tables exist.
  void ShowSlides(const std::string& FileName) const;
  void PlayVideo(const std::string& FileName) const;
  void RunByType(const std::string& TypeWord) const;

  // Creates Server on port 10080 of all local addresses with ServerAccept and ServerError as its
  // handlers, and opens it. A port that cannot be bound reaches ServerError. Main thread, after
  // the tables and ResDir are set.
  void StartCommandServer();

  // Serves one controller: reads lines until a line without a space, a line not carried out (cut
  // at the bound, without its end when the wait ends, holding a NUL byte), or the end of the wait
  // (five seconds from the accept or the last OPEN or CLOSE, sooner when the pool asks the
  // connection to give way); carries out OPEN and CLOSE, logs every step, sends the fixed reply
  // and closes. On the pool worker that accepted the connection, several at once; reads the
  // fields, never the window.
  void ServerAccept(TObject* Sender, TCustomWinSocket* ClientSocket);

  // A failure of the listening socket ends the program: posts the close to the main window. Any
  // thread; touches no window.
  void ServerError(TObject* Sender, std::int32_t& ErrorCode);

  // A failed wait or accept that leaves the listening socket working (a connection reset before
  // it was taken, descriptors or memory run out for a while) is told to the operator once per
  // error, and the server goes on. Any thread of the server; touches no window.
  void ServerAcceptError(TObject* Sender, std::int32_t& ErrorCode);

  // Whether the command server failed (port in use, a failed listen or accept): the end it caused
  // is a failure, and the program's exit code says so. Any thread.
  bool ServerFailed() const { return FServerFailed.load(); }

  // The service's part of the end, in this order: connections carry out no further line (whatever
  // their peers have already sent, so that the end does not wait for them); the players are asked
  // to close; the server is closed and freed, which cuts the connections still being served and
  // waits until no handler runs; then the tables, BinMap first, are freed. Main thread; a second
  // call does nothing more.
  void StopCommandService();

private:
  std::atomic<bool> FServerFailed{false};
  std::atomic<bool> FStopping{false};  // set once, by StopCommandService; read by the connections
  std::mutex FAcceptErrorsMutex;
  std::set<std::int32_t> FAcceptErrorsSeen;  // guarded by FAcceptErrorsMutex

  // The program for a type word; empty when the table lacks it.
  std::string ProgramFor(const std::string& TypeWord) const;
  // Starts the program of a type word in ResDir with those parameters (null: none), never waiting;
  // a start that fails is told to the operator.
  void Launch(const std::string& TypeWord, const char* Parameters) const;
  // ResDir + FileName with either separator as this system's and runs of separators collapsed, or
  // nothing (logged) when a part would leave ResDir (a .. part, and on Windows a drive or stream).
  bool MediaPath(const std::string& FileName, std::string& Path) const;
};

#include "task_definition.h"

namespace {

std::wstring EscapedForXml(const std::wstring& Text) {
  std::wstring escaped;
  for (const wchar_t c : Text) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::wstring LogonTaskDefinition(const std::wstring& Folder, const std::wstring& User) {
  const std::wstring folder = EscapedForXml(Folder);
  const std::wstring user = EscapedForXml(User);
  // A task for a group runs for whichever member logs on, in that logon's session and with its
  // token (the logon type of a group is always interactive); a task for one user says so.
  const std::wstring principal =
      User.empty() ? L"      <GroupId>S-1-5-32-545</GroupId>\r\n"
                   : L"      <UserId>" + user + L"</UserId>\r\n      <LogonType>InteractiveToken</LogonType>\r\n";
  const std::wstring trigger = User.empty() ? L"" : L"      <UserId>" + user + L"</UserId>\r\n";
  // The working folder without its trailing backslash, as the scheduler shows folders.
  const std::wstring workingFolder = folder.size() > 1 && folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder;
  return L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
         L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         L"  <RegistrationInfo>\r\n"
         L"    <Author>quelt</Author>\r\n"
         L"    <Description>Starts quelt at logon, and again a minute after it ended with an error "
         L"(quelt-keeper.exe).</Description>\r\n"
         L"  </RegistrationInfo>\r\n"
         L"  <Triggers>\r\n"
         L"    <LogonTrigger>\r\n"
         L"      <Enabled>true</Enabled>\r\n" +
         trigger +
         L"    </LogonTrigger>\r\n"
         L"  </Triggers>\r\n"
         L"  <Principals>\r\n"
         L"    <Principal id=\"Screen\">\r\n" +
         principal +
         L"      <RunLevel>LeastPrivilege</RunLevel>\r\n"
         L"    </Principal>\r\n"
         L"  </Principals>\r\n"
         L"  <Settings>\r\n"
         L"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
         L"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
         L"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
         L"    <StartWhenAvailable>false</StartWhenAvailable>\r\n"
         L"    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\r\n"
         L"    <IdleSettings>\r\n"
         L"      <StopOnIdleEnd>false</StopOnIdleEnd>\r\n"
         L"      <RestartOnIdle>false</RestartOnIdle>\r\n"
         L"    </IdleSettings>\r\n"
         L"    <AllowStartOnDemand>true</AllowStartOnDemand>\r\n"
         L"    <Enabled>true</Enabled>\r\n"
         L"    <RunOnlyIfIdle>false</RunOnlyIfIdle>\r\n"
         L"    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n"
         // A task's programs run below normal priority (7) unless told: the players, which
         // inherit it, would stutter.
         L"    <Priority>4</Priority>\r\n"
         L"    <RestartOnFailure>\r\n"
         L"      <Interval>PT1M</Interval>\r\n"
         L"      <Count>255</Count>\r\n"
         L"    </RestartOnFailure>\r\n"
         L"  </Settings>\r\n"
         L"  <Actions Context=\"Screen\">\r\n"
         L"    <Exec>\r\n"
         L"      <Command>\"" + folder + L"quelt-keeper.exe\"</Command>\r\n"
         L"      <WorkingDirectory>" + workingFolder + L"</WorkingDirectory>\r\n"
         L"    </Exec>\r\n"
         L"  </Actions>\r\n"
         L"</Task>\r\n";
}

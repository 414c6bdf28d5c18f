// nostdio: runs a command line the way a host may start a program, with no standard
// input, output or error at all, and reports the exit code on its own output.
//
//   nostdio "COMMAND LINE"
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: nostdio \"COMMAND LINE\"\n");
    return 2;
  }
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES; // and every handle null
  PROCESS_INFORMATION process;
  std::string line = argv[1];
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &process)) {
    printf("CreateProcessA failed, error %lu\n", (unsigned long)GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  printf("exit %lu\n", (unsigned long)code);
  return 0;
}

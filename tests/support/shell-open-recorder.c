/* Stands in for the program Windows opens a document with: scripts/windows-window-test.sh
 * registers it as the "open" command of .docx and .xlsx in a wine prefix, and it appends the
 * command line it was started with, as UTF-8, one line per start, to the file named by
 * PLAKON_OPEN_RECORD. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int wmain(void) {
    const wchar_t* record = _wgetenv(L"PLAKON_OPEN_RECORD");
    const wchar_t* line = GetCommandLineW();
    if (!record) {
        return 2;
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
    char* utf8 = malloc(size > 0 ? (size_t)size : 1);
    if (!utf8 || WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, size, NULL, NULL) <= 0) {
        return 1;
    }
    FILE* out = _wfopen(record, L"ab");
    if (!out) {
        return 1;
    }
    fprintf(out, "%s\n", utf8);
    fclose(out);
    free(utf8);
    return 0;
}

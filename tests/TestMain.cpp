// The test programs are Windows programs built with -municode: wide arguments.
#include "TestSupport.h"

#include <cstdio>
#include <string_view>

int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    // What GoogleTest left is ours.
    for (int i = 1; i < argc; ++i) {
        if (std::wstring_view(argv[i]) == L"--system-changes") {
            test::AllowDesktopChanges();
        } else {
            std::fwprintf(stderr, L"unknown option %ls (known: --system-changes)\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}

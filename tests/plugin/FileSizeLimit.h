// Makes file writes really fail, for any user, root included: while one of these lives, no file of
// this process may grow past the given size. SIGXFSZ is ignored meanwhile, so a write past the limit
// comes back short or with EFBIG instead of ending the process, as on a full disk.
#pragma once

#include <gtest/gtest.h>

#if ! defined(_WIN32)
 #include <csignal>
 #include <sys/resource.h>

struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool active = false;
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

 // Declares a limit named `name`; the test stops with a failure when it cannot be set.
 #define TINDRAL_LIMIT_FILE_SIZE(name, bytes) \
     FileSizeLimit name (bytes);              \
     ASSERT_TRUE (name.active)
#else
 // Windows has no per-process file-size limit.
 #define TINDRAL_LIMIT_FILE_SIZE(name, bytes) GTEST_SKIP() << "no file-size limit on Windows to make a write fail"
#endif

// Uses up the process's file descriptors (Linux: under a limit lowered to 64,
// so that it is quick) or C streams (Windows: they run out at 512) for as
// long as it lives, by opening one existing file again and again; the limit
// and the streams are given back when it goes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

class descriptor_drought {
public:
    explicit descriptor_drought(const std::string& path) {
#ifndef _WIN32
        limited_ = getrlimit(RLIMIT_NOFILE, &old_) == 0;
        if (limited_) {
            rlimit low = old_;
            low.rlim_cur = 64;
            limited_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
        }
#endif
        while (held_.size() < MOST)
            if (std::FILE* f = std::fopen(path.c_str(), "rb")) held_.push_back(f);
            else break;
    }
    ~descriptor_drought() { end(); }
    descriptor_drought(const descriptor_drought&) = delete;
    descriptor_drought& operator=(const descriptor_drought&) = delete;

    // Whether the opens really ran out; a test that needs the drought asserts it.
    bool ran_out() const { return held_.size() < MOST; }

    // Gives everything back before the object goes (e.g. before assertions).
    void end() {
        for (std::FILE* f : held_) std::fclose(f);
        held_.clear();
#ifndef _WIN32
        if (limited_) setrlimit(RLIMIT_NOFILE, &old_);
        limited_ = false;
#endif
    }

private:
    static constexpr size_t MOST = 100000; // a bound, should the system not run out
    std::vector<std::FILE*> held_;
#ifndef _WIN32
    rlimit old_{};
    bool limited_ = false;
#endif
};

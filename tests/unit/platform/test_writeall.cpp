// The write-every-byte loop: a full descriptor is left to the caller's rule
// (wait and go on, or give up), and nothing is lost or reordered on the way.
#include "platform/writeall.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fd, O_NONBLOCK), 0); }
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    std::string Drain()
    {
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = read(fd[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }
};

// More than a pipe holds, in a pattern a lost or moved piece breaks.
std::string Data()
{
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

TEST(WriteAll, AFullDescriptorWaitsOrGivesUpAsTheCallerSays)
{
    const std::string data = Data();
    {
        // Going on: what the reader takes while the pipe is full is the data, in order.
        Pipe p;
        std::string got;
        int full = 0;
        EXPECT_TRUE(WriteAllOr(p.fd[1], data.data(), data.size(), [&] {
            full++;
            got += p.Drain();
            return true;
        }));
        got += p.Drain();
        EXPECT_GT(full, 0);
        EXPECT_TRUE(got == data);
    }
    {
        // Giving up: asked once, the loop stops with what fitted written.
        Pipe p;
        int full = 0;
        EXPECT_FALSE(WriteAllOr(p.fd[1], data.data(), data.size(), [&] {
            full++;
            return false;
        }));
        EXPECT_EQ(full, 1);
        const std::string got = p.Drain();
        EXPECT_GT(got.size(), 0u);
        EXPECT_TRUE(got == data.substr(0, got.size()));
    }
    {
        // A reader that is gone is an error, not a full descriptor.
        Pipe p;
        close(p.fd[0]);
        p.fd[0] = -1;
        void (*was)(int) = signal(SIGPIPE, SIG_IGN);
        int full = 0;
        EXPECT_FALSE(WriteAllOr(p.fd[1], data.data(), data.size(), [&] {
            full++;
            return true;
        }));
        signal(SIGPIPE, was);
        EXPECT_EQ(full, 0);
    }
}

} // namespace

#include "platform/ExtentMaps.h"

#include <fcntl.h>
#include <liburing.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovra::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// One query from `start` on; false when the file system refused it.
bool queryExtents(int fd, bool flush, ExtentMap& out) {
    // Most files have a handful of extents; one buffer per thread serves all of them.
    constexpr unsigned kExtents = 64;
    thread_local std::vector<char> buf(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    out.shared.clear();
    std::uint64_t start = 0;
    for (;;) {
        auto* fm = reinterpret_cast<fiemap*>(buf.data());
        std::memset(fm, 0, sizeof(fiemap));
        fm->fm_start = start;
        fm->fm_length = FIEMAP_MAX_OFFSET - start;
        fm->fm_flags = flush ? FIEMAP_FLAG_SYNC : 0;
        fm->fm_extent_count = kExtents;
        if (::ioctl(fd, FS_IOC_FIEMAP, fm) != 0)
            return false;
        bool last = fm->fm_mapped_extents < kExtents;
        for (unsigned i = 0; i < fm->fm_mapped_extents; ++i) {
            const fiemap_extent& e = fm->fm_extents[i];
            if ((e.fe_flags & FIEMAP_EXTENT_SHARED) &&
                !(e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DATA_INLINE)))
                out.shared.push_back({e.fe_physical, e.fe_length, e.fe_logical});
            if (e.fe_flags & FIEMAP_EXTENT_LAST)
                last = true;
            start = e.fe_logical + e.fe_length;
        }
        if (last || fm->fm_mapped_extents == 0)
            return true;
    }
}

ExtentMap readPlain(int dirFd, const char* name) {
    int fd = ::openat(dirFd, name, kOpenFlags);
    if (fd < 0)
        return {};
    ExtentMap out = readExtentMap(fd);
    ::close(fd);
    return out;
}

bool outOfDescriptors(int err) {
    return err == EMFILE || err == ENFILE;
}

// The calling thread's ring: set up at its first batch, given back when the thread ends.
class ThreadRing {
  public:
    // Opens then closes a batch at a time: the closes of one batch go with the next one's opens,
    // so the submission queue holds two batches.
    static constexpr unsigned kBatch = 32;

    ~ThreadRing() {
        if (state_ == State::ready)
            io_uring_queue_exit(&ring_);
    }

    bool ready() {
        if (state_ == State::unknown)
            state_ = setUp() ? State::ready : State::unavailable;
        return state_ == State::ready;
    }

    void read(int dirFd, std::span<const char* const> names, std::span<ExtentMap> out) {
        std::vector<std::size_t> retry;  // opens that ran out of descriptors
        for (std::size_t from = 0; from < names.size() && ready(); from += batch_) {
            const std::size_t n = std::min<std::size_t>(batch_, names.size() - from);
            for (std::size_t i = 0; i < n; ++i) {
                io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
                io_uring_prep_openat(sqe, dirFd, names[from + i], kOpenFlags, 0);
                io_uring_sqe_set_data64(sqe, i);
                result_[i] = -ECANCELED;
            }
            if (!complete(n + closes_)) {
                // The ring failed under us: the rest is read one file at a time.
                for (std::size_t i = 0; i < n; ++i) {
                    if (result_[i] >= 0)
                        ::close(result_[i]);
                }
                for (std::size_t k = from; k < names.size(); ++k)
                    out[k] = readPlain(dirFd, names[k]);
                break;
            }
            closes_ = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const int res = result_[i];
                if (res < 0) {
                    out[from + i] = {};
                    if (outOfDescriptors(-res))
                        retry.push_back(from + i);
                    continue;
                }
                out[from + i] = readExtentMap(res);
                io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
                io_uring_prep_close(sqe, res);
                io_uring_sqe_set_data64(sqe, kCloseTag);
                ++closes_;
            }
        }
        if (state_ == State::ready && closes_ > 0 && complete(closes_))
            closes_ = 0;
        // With this batch's descriptors given back there may be room for these now.
        for (std::size_t k : retry)
            out[k] = readPlain(dirFd, names[k]);
    }

  private:
    enum class State { unknown, ready, unavailable };
    static constexpr std::uint64_t kCloseTag = ~std::uint64_t{0};

    bool setUp() {
        // Completions are only ever reaped by this thread, while it waits: the kernel can then
        // skip waking it for each one. Older kernels refuse these flags; they get a plain ring.
        io_uring_params params{};
        params.flags =
            IORING_SETUP_SUBMIT_ALL | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
        int err = io_uring_queue_init_params(2 * kBatch, &ring_, &params);
        if (err == -EINVAL) {
            params = {};
            err = io_uring_queue_init_params(2 * kBatch, &ring_, &params);
        }
        if (err < 0)
            return false;
        // Every walking thread holds a batch of descriptors at once: under a low limit that
        // would leave none for the folders being walked, so batches shrink with it.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            batch_ = static_cast<unsigned>(std::clamp<rlim_t>(limit.rlim_cur / 64, 1, kBatch));
        io_uring_probe* probe = io_uring_get_probe_ring(&ring_);
        const bool can = probe && io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                         io_uring_opcode_supported(probe, IORING_OP_CLOSE);
        if (probe)
            io_uring_free_probe(probe);
        if (!can)
            io_uring_queue_exit(&ring_);
        return can;
    }

    // Submits what is queued and waits until `expected` completions are reaped. False when the
    // ring fails; it is then given up for this thread.
    bool complete(std::size_t expected) {
        std::size_t seen = 0;
        // A kernel short of memory says "again"; one that keeps saying it has a broken ring.
        int retries = 1000;
        for (;;) {
            io_uring_cqe* cqe = nullptr;
            while (seen < expected && io_uring_peek_cqe(&ring_, &cqe) == 0) {
                const std::uint64_t tag = io_uring_cqe_get_data64(cqe);
                if (tag != kCloseTag && tag < kBatch)
                    result_[tag] = cqe->res;
                io_uring_cqe_seen(&ring_, cqe);
                ++seen;
            }
            if (seen >= expected)
                return true;
            int r = io_uring_submit_and_wait(&ring_, static_cast<unsigned>(expected - seen));
            const bool again = r == -EINTR || r == -EAGAIN || r == -EBUSY;
            if (r < 0 && (!again || --retries == 0)) {
                io_uring_queue_exit(&ring_);
                state_ = State::unavailable;
                closes_ = 0;
                return false;
            }
        }
    }

    State state_ = State::unknown;
    io_uring ring_{};
    unsigned batch_ = kBatch;
    std::size_t closes_ = 0;  // queued, not yet submitted
    int result_[kBatch] = {};
};

thread_local ThreadRing threadRing;

}  // namespace

ExtentMap readExtentMap(int fd) {
    ExtentMap out;
    // Flushing costs more than the query itself, and is needed only where the map may be out of
    // date: shared blocks a rewrite not yet written back will leave (XFS maps them until then).
    // Data written back never lands in shared blocks, so a map without any stays true.
    out.ok = queryExtents(fd, false, out);
    if (out.ok && !out.shared.empty())
        out.ok = queryExtents(fd, true, out);
    if (!out.ok)
        out.shared.clear();
    return out;
}

void PlainExtentMaps::read(int dirFd, std::span<const char* const> names,
                           std::span<ExtentMap> out) {
    for (std::size_t i = 0; i < names.size(); ++i)
        out[i] = readPlain(dirFd, names[i]);
}

void RingExtentMaps::read(int dirFd, std::span<const char* const> names, std::span<ExtentMap> out) {
    if (threadRing.ready()) {
        threadRing.read(dirFd, names, out);
        return;
    }
    PlainExtentMaps().read(dirFd, names, out);
}

bool RingExtentMaps::batching() {
    return threadRing.ready();
}

ExtentMaps& systemExtentMaps() {
    static RingExtentMaps maps;
    return maps;
}

}  // namespace tovra::platform

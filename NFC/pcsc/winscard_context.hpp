#pragma once
// One SCARDCONTEXT, owned by one thread (or one connection) at a time.

#include <mutex>
#include <string>
#include <vector>

#include <winscard.h>

namespace nfc::pcsc {

class WinscardContext {
public:
    WinscardContext() = default;
    ~WinscardContext();
    WinscardContext(WinscardContext&& other) noexcept;
    WinscardContext& operator=(WinscardContext&& other) noexcept;
    WinscardContext(const WinscardContext&) = delete;
    WinscardContext& operator=(const WinscardContext&) = delete;

    // Establishes a context unless one is held; false when the service is not reachable.
    bool establish();
    void release();
    bool valid() const { return valid_; }
    SCARDCONTEXT handle() const { return handle_; }

    // The readers now listed. No reader is an empty list. When the listing
    // fails (the daemon stopped or restarted), the context is released, a
    // new one established and the listing tried once more; when that fails
    // too, there is no service and so no reader.
    std::vector<std::string> list_readers();

private:
    LONG try_list(std::vector<std::string>& names);

    SCARDCONTEXT handle_ = 0;
    bool valid_ = false;
};

// libpcsclite keeps the daemon's reader states in one buffer per process and
// refreshes it inside SCardEstablishContext, SCardListReaders,
// SCardGetStatusChange and SCardConnect under each context's own lock only:
// two threads with their own contexts would write it at once. Every such call
// of this layer holds this lock; the calls are short (no blocking wait).
std::mutex& reader_states_lock();

// pcsc-lite's text for a return code, with the code itself.
std::string error_text(LONG rv);

}  // namespace nfc::pcsc

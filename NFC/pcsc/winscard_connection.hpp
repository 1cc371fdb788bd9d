#pragma once
// A card connection on pcsc-lite. It owns its own context, so that the
// thread that connects (a monitor) and the thread that transmits (the
// communication thread) never share one; its calls are serialised.

#include <mutex>
#include <string>

#include "NFC/pcsc/pcsc.hpp"
#include "NFC/pcsc/winscard_context.hpp"

namespace nfc::pcsc {

class WinscardConnection final : public CardConnection {
public:
    WinscardConnection(WinscardContext context, std::string reader);
    // Disconnects with the card unpowered and releases the context.
    ~WinscardConnection() override;
    WinscardConnection(const WinscardConnection&) = delete;
    WinscardConnection& operator=(const WinscardConnection&) = delete;

    void connect() override;
    void disconnect() override;
    std::string reader_name() const override { return reader_; }
    Bytes transmit(const Bytes& apdu) override;

private:
    std::mutex mutex_;
    WinscardContext context_;
    const std::string reader_;
    Bytes receive_buffer_;  // one extended-length reply, allocated once
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = 0;
    bool connected_ = false;
};

}  // namespace nfc::pcsc

// The receive side of the link: arbitrary byte chunks through a fake port into the block loop
// and the real parser, mixed with engine ticks, line errors, cancels and state changes, so that
// re-sends, NAKs, time-outs and binary blocks all run on hostile input.
//
// Input: a header of four bytes, then steps.
//   header: [flags: bit 0 IrDA port, bits 1-2 link mode, bits 3-6 exchange state]
//           [retry 0..7 in bits 0-2, timeout 0..3 in bits 3-4] [binary block length]
//           [length n of the command sent last, whose frame ends in ETB when bit 7 is set]
//           followed by n bytes of that command.
//   step:   a byte c; below 0x80 the next c bytes arrive as one chunk; otherwise bits 4-6 choose
//           0 engine tick, 1 line event (bits 0-3 pick it), 2 cancel (bit 0), 3 exchange state
//           (bits 0-3), 4 modem lines (bits 0-1), 5 reading poll, 6-7 that many ticks (bits 0-3).
#include "fuzz_support.h"
#include "link/ktif.h"
#include "support/fake_port.h"
#include "support/link_probe.h"

#include <cstdint>
#include <iterator>

namespace {

constexpr int kStatuses[] = {LinkStatus::NotConnected, LinkStatus::Idle,      LinkStatus::ListDump,
                             LinkStatus::WaitRead,     LinkStatus::WaitWrite, LinkStatus::Done,
                             LinkStatus::Failed,       LinkStatus::Cancelled, LinkStatus::Binary};
constexpr int kEvents[] = {CommCode::Receive,
                           CommCode::CtsChange,
                           CommCode::DsrChange,
                           CommCode::Break,
                           CommCode::Frame,
                           CommCode::Overrun,
                           CommCode::RxOver,
                           CommCode::RxParity,
                           CommCode::TxFull,
                           CommCode::DcbError,
                           CommCode::IrdaConnect,
                           CommCode::IrdaSocketError,
                           1999};
constexpr LinkMode kModes[] = {LinkMode::Off, LinkMode::Connecting, LinkMode::Connected, LinkMode::Connected};

template <typename T, size_t N> T Pick(const T (&values)[N], unsigned index) {
    return values[index % N];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t flags = in.Byte();
    const uint8_t limits = in.Byte();
    const uint8_t blockLength = in.Byte();
    const uint8_t sent = in.Byte();

    clsInstrument record;
    uclKtif link;
    link.setTimerEnabled(false);
    // Not a folder: every log line is dropped at once instead of filling the disk.
    link.setLogFolder(QStringLiteral("/dev/null"));
    link.setBinDumpPath(fuzz::ScratchFolder() + QStringLiteral("/image.bin"));
    link.setInstrument(&record);
    link.setRetry(limits & 7);
    link.setTimeout((limits >> 3) & 3);
    LinkProbe::Engine(link).Bin.Length = blockLength;
    auto owned = std::make_unique<FakePort>(flags & 1 ? TransportKind::Irda : TransportKind::Serial);
    FakePort* port = owned.get();
    link.setTransport(std::move(owned));
    link.setPortOpen(true);
    LinkProbe::Engine(link).setMode(Pick(kModes, (flags >> 1) & 3));
    link.setStatus(Pick(kStatuses, (flags >> 3) & 15));
    // Something sent before, so that re-sends and ACK/NAK requests have a frame to repeat.
    const QString command = QString::fromLatin1(in.Take(sent & 0x7F));
    link.DataSend(uclKtif::BuildFrame(command, sent & 0x80 ? Ctl::ETB : Ctl::EOT), true);

    for (int steps = 0; steps < 400 && !in.AtEnd(); ++steps) {
        const uint8_t c = in.Byte();
        if (c < 0x80) {
            port->Feed(in.Take(c));
        } else {
            switch ((c >> 4) & 7) {
            case 0:
                link.EngineTick();
                break;
            case 1:
                port->Inject(Pick(kEvents, c & 15), qint16(c));
                break;
            case 2:
                link.setCancel(c & 1);
                break;
            case 3:
                link.setStatus(Pick(kStatuses, c & 15));
                break;
            case 4:
                port->setModemLines((c & 3) << 4);
                break;
            case 5:
                link.DenstyTick();
                break;
            default:
                for (int i = 0; i < (c & 15); ++i)
                    link.EngineTick();
                break;
            }
        }
        if (port->Writes().size() > 64) port->ClearWrites();
    }
    return 0;
}

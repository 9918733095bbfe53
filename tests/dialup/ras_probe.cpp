// Drives the system's remote-access layer once, in a process of its own, so
// that a test can point it at a private bus through the environment and see
// every call and result on standard output, one per line:
//
//   ras_probe disconnect        runs DisconnectDialUp; "enum R COUNT",
//                               "hangup HANDLE R", then "elapsed MS"
//   ras_probe list ROOM [SIZE]  one enumeration with ROOM records, dwSize SIZE;
//                               "enum R COUNT BYTES", then "record HANDLE|NAME|KIND"
//   ras_probe stale             two enumerations, then hangs up a handle of the
//                               first and all of the second; "run N HANDLE...",
//                               "hangup HANDLE R"
#include "mailcheck/DisconnectDialUp.h"
#include "platform/Services.h"
#include "platform/RasApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <vector>

using platform::HRASCONN;
using platform::RASCONNA;

namespace {

class LoggingRas final : public platform::RasApi {
public:
    std::uint32_t RasEnumConnectionsA(RASCONNA* records, std::uint32_t* byteCount,
                                      std::uint32_t* connectionCount) override
    {
        const auto r = platform::systemRas().RasEnumConnectionsA(records, byteCount, connectionCount);
        std::printf("enum %u %u\n", r, *connectionCount);
        return r;
    }
    std::uint32_t RasHangUpA(HRASCONN connection) override
    {
        const auto r = platform::systemRas().RasHangUpA(connection);
        std::printf("hangup %u %u\n", connection, r);
        return r;
    }
};

std::vector<HRASCONN> enumerate(std::uint32_t room, std::uint32_t size, bool printRecords)
{
    std::vector<RASCONNA> records(std::max<std::uint32_t>(room, 1));
    records[0].dwSize = size;
    std::uint32_t bytes = room * std::uint32_t(sizeof(RASCONNA));
    std::uint32_t count = 0;
    const auto r = platform::systemRas().RasEnumConnectionsA(records.data(), &bytes, &count);
    std::vector<HRASCONN> handles;
    if (printRecords)
        std::printf("enum %u %u %u\n", r, count, bytes);
    if (r != 0)
        return handles;
    for (std::uint32_t i = 0; i < count; ++i) {
        handles.push_back(records[i].hrasconn);
        if (printRecords)
            std::printf("record %u|%s|%s|%u\n", records[i].hrasconn, records[i].szEntryName,
                        records[i].szDeviceType, records[i].dwSize);
    }
    return handles;
}

void hangUp(HRASCONN handle)
{
    std::printf("hangup %u %u\n", handle, platform::systemRas().RasHangUpA(handle));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);

    if (mode == QLatin1String("disconnect")) {
        LoggingRas logging;
        platform::ScopedSeam<platform::RasApi> scope(logging);
        QElapsedTimer clock;
        clock.start();
        DisconnectDialUp();
        std::printf("elapsed %lld\n", static_cast<long long>(clock.elapsed()));
    } else if (mode == QLatin1String("list")) {
        const std::uint32_t room = args.value(1, QStringLiteral("256")).toUInt();
        const std::uint32_t size = args.value(2, QString::number(sizeof(RASCONNA))).toUInt();
        enumerate(room, size, true);
    } else if (mode == QLatin1String("stale")) {
        const auto first = enumerate(256, sizeof(RASCONNA), false);
        const auto second = enumerate(256, sizeof(RASCONNA), false);
        for (const auto* run : { &first, &second }) {
            std::printf("run %d", run == &first ? 1 : 2);
            for (HRASCONN h : *run)
                std::printf(" %u", h);
            std::printf("\n");
        }
        if (!first.empty())
            hangUp(first.front());
        for (HRASCONN h : second)
            hangUp(h);
    } else {
        std::fprintf(stderr, "usage: ras_probe disconnect | list ROOM [SIZE] | stale\n");
        return 2;
    }
    std::fflush(stdout);
    return 0;
}

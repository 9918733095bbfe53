#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A connection handle. Handles are valid for the run that produced them (see
// RasApi) and are never handed out twice in one process; 0 is never a handle.
using HRASCONN = std::uint32_t;

inline constexpr std::size_t RAS_MaxEntryName = 256;
inline constexpr std::size_t RAS_MaxDeviceType = 16;
inline constexpr std::size_t RAS_MaxDeviceName = 128;

// One active connection, in the classic 412-byte layout of the remote-access
// record: a caller sets dwSize of its first record to sizeof(RASCONNA) and
// passes an array of them. The service fills the connection's name and its
// kind ("gsm", "pppoe", ...) as NUL-terminated UTF-8, cut to fit; the device
// name stays empty.
struct RASCONNA {
    std::uint32_t dwSize;
    HRASCONN hrasconn;
    char szEntryName[RAS_MaxEntryName + 1];
    char szDeviceType[RAS_MaxDeviceType + 1];
    char szDeviceName[RAS_MaxDeviceName + 1];
};

static_assert(sizeof(RASCONNA) == 412, "the record keeps its classic size");
static_assert(offsetof(RASCONNA, hrasconn) == 4);
static_assert(offsetof(RASCONNA, szEntryName) == 8);
static_assert(offsetof(RASCONNA, szDeviceType) == 265);
static_assert(offsetof(RASCONNA, szDeviceName) == 282);

// Results of the calls; 0 is success, everything else a failure.
struct RasResult {
    static constexpr std::uint32_t Success = 0;
    static constexpr std::uint32_t AccessDenied = 5;
    static constexpr std::uint32_t InvalidHandle = 6;
    static constexpr std::uint32_t InvalidParameter = 87;
    static constexpr std::uint32_t BufferTooSmall = 603;
    static constexpr std::uint32_t InvalidSize = 632;
    // No bus, no network service, a bus error or no answer in time.
    static constexpr std::uint32_t ServiceUnavailable = 711;
};

// The machine's active dial-up connections, reached as a remote-access
// service. A run starts with each RasEnumConnectionsA and ends at the next;
// handles of one run mean nothing in another.
class RasApi {
public:
    virtual ~RasApi() = default;

    // Fills records (records[0].dwSize must be sizeof(RASCONNA); *byteCount is
    // the room offered, in bytes) with the active dial-up connections and sets
    // *connectionCount. 0 on success. BufferTooSmall when more connections are
    // up than the room holds: then *byteCount and *connectionCount tell what
    // would be needed and no record is filled. Any other non-zero result: the
    // connections could not be listed, and *connectionCount is 0.
    virtual std::uint32_t RasEnumConnectionsA(RASCONNA* records, std::uint32_t* byteCount,
                                              std::uint32_t* connectionCount) = 0;

    // Asks for one connection of the current run to be hung up, without
    // waiting for the line to drop. 0 when the request was accepted.
    virtual std::uint32_t RasHangUpA(HRASCONN connection) = 0;
};

// The machine's remote-access service: NetworkManager on the system bus.
RasApi& systemRas();

} // namespace platform

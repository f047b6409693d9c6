/*
 * Times the first mapping of a top-level window on the X display and the first drawing into one.
 * The constructor connects, agrees on the DAMAGE version, asks for news of the root window's
 * children and starts run() on a thread. That thread gives each new top-level window a damage
 * object, so that later drawing into it arrives as events. The caller's side meets the thread
 * through the atomics and the wake pipe, and reset() raises a generation number that ties each
 * window to the program being measured.
 */
#include "WindowWatch.h"

#include "ProcessWatch.h"

#include <QHash>
#include <QSet>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

// The DAMAGE extension spoken by hand: the build machine has the protocol's
// library but not its headers. Its wire format is fixed (version 1.1).
namespace
{

// Not const, because xcb stores its own number for the extension in the second field on first use.
xcb_extension_t damageExtension = { "DAMAGE", 0 };

constexpr quint8 DamageQueryVersion = 0;
constexpr quint8 DamageCreate = 1;
// At this level the server reports drawing without waiting for earlier damage to be subtracted, so
// an event that run() passes over does not silence the later ones.
constexpr quint8 ReportRawRectangles = 0;

struct QueryVersionRequest {
    quint8 majorOpcode;
    quint8 minorOpcode;
    quint16 length;
    quint32 majorVersion;
    quint32 minorVersion;
};

struct CreateRequest {
    quint8 majorOpcode;
    quint8 minorOpcode;
    quint16 length;
    quint32 damage;
    quint32 drawable;
    quint8 level;
    quint8 pad[3];
};

struct NotifyEvent {
    quint8 type;
    quint8 level;
    quint16 sequence;
    quint32 drawable;
    quint32 damage;
    quint32 timestamp;
    qint16 x, y;
    quint16 width, height;
    qint16 geometryX, geometryY;
    quint16 geometryWidth, geometryHeight;
};
// run() casts xcb's 32-byte events to this type: 16 bytes up to the timestamp, 8 for the damaged
// area and 8 for the drawable's geometry.
static_assert(sizeof(NotifyEvent) == 32);

// xcb fills in the opcodes and the length, so callers leave them 0. It may also use the two
// entries before the vector it is given, hence parts + 2. The last entry pads the request to a
// multiple of 4: 12 or 16 bytes need none, 13 would need 3.
unsigned int sendDamageRequest(
    xcb_connection_t *connection, quint8 opcode, void *request, size_t size, bool isVoid)
{
    const xcb_protocol_request_t header { 2, &damageExtension, opcode, quint8(isVoid ? 1 : 0) };
    iovec parts[4] = {};
    parts[2].iov_base = request;
    parts[2].iov_len = size;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = -size & 3;
    return xcb_send_request(connection, 0, parts + 2, &header);
}

// The watch's own view of the display, touched on its thread only.
struct Windows {
    QHash<quint32, int> known; // top-level windows with a damage object, and the reset they were made after
    // Entries outlive a reset, so a drawing has its window's generation checked again.
    QSet<quint32> mapped;
};

} // namespace

// An early return leaves the thread unstarted, which is what isValid() reports; the destructor
// still releases whatever was opened.
WindowWatch::WindowWatch()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_connection, &damageExtension);
    if (!damage || !damage->present)
        return;
    m_damageEvent = damage->first_event;
    QueryVersionRequest version { 0, 0, 0, 1, 1 };
    const unsigned int cookie
        = sendDamageRequest(m_connection, DamageQueryVersion, &version, sizeof version, false);
    void *reply = xcb_wait_for_reply(m_connection, cookie, nullptr);
    if (!reply)
        return;
    std::free(reply);

    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    // run() flushes only after a window was created, so without this the event selection could
    // stay in the buffer and no event would come.
    xcb_flush(m_connection);
    if (pipe(m_wake) != 0)
        return;
    m_thread = std::thread([this] { run(); });
}

WindowWatch::~WindowWatch()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)!write(m_wake[1], &stop, 1);
        // The thread uses the connection and the pipe until it ends, so both are closed only after
        // the join.
        m_thread.join();
    }
    for (int fd : m_wake) {
        if (fd >= 0)
            close(fd);
    }
    if (m_connection)
        xcb_disconnect(m_connection);
}

void WindowWatch::reset()
{
    // Windows made under generation 2 stop counting once this is 3, even if they are mapped or
    // drawn into later.
    ++m_generation;
    m_mapped = -1;
    m_painted = -1;
    m_width = 0;
    m_height = 0;
}

void WindowWatch::run()
{
    Windows windows;
    pollfd fds[2] = { { xcb_get_file_descriptor(m_connection), POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
    for (;;) {
        // Emptied before each poll, since xcb may already have read events off the socket, and
        // poll would not wake for those.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const quint8 type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Made as early as the window exists, well before the program
                // can map it and draw.
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (created->parent == m_root && !windows.known.contains(created->window)) {
                    CreateRequest create { 0, 0, 0, xcb_generate_id(m_connection), created->window,
                        ReportRawRectangles, {} };
                    sendDamageRequest(m_connection, DamageCreate, &create, sizeof create, true);
                    xcb_flush(m_connection);
                    windows.known.insert(created->window, m_generation);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (map->event == m_root && windows.known.value(map->window, -1) == m_generation) {
                    windows.mapped.insert(map->window);
                    if (m_mapped < 0)
                        m_mapped = nowNs();
                }
            } else if (type == XCB_UNMAP_NOTIFY) {
                windows.mapped.remove(reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window);
            } else if (type == XCB_DESTROY_NOTIFY) {
                const quint32 window = reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window;
                windows.mapped.remove(window);
                windows.known.remove(window); // its damage object went with it
            } else if (type == m_damageEvent) {
                const auto *damage = reinterpret_cast<const NotifyEvent *>(event);
                if (m_painted < 0 && windows.mapped.contains(damage->drawable)
                    && windows.known.value(damage->drawable, -1) == m_generation) {
                    m_width = damage->geometryWidth;
                    m_height = damage->geometryHeight;
                    // Stored after the size, so a caller that sees a paint time also finds the
                    // size that belongs to it.
                    m_painted = nowNs();
                }
            }
            // Errors (a window gone before its damage object was made) and
            // every other event are of no interest.
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection))
            return;
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
    }
}

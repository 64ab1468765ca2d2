// Every server grab on the display, as the server saw it (the RECORD extension, on connections of
// its own): which client took it, how long it lasted in server time, and how many replies the
// server sent that client while it was held (each one a round trip the client waited for with every
// other program stopped). For the tests and benchmarks of any code that grabs the server. It brings
// in Xlib, whose macros clash with Qt's headers: include it after them.
#pragma once

#include "common/X11ClientThread.h"

#include <X11/Xproto.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/record.h>

#include <QList>
#include <QMutex>

namespace larkspan::test {

class ServerGrabRecorder : public X11ClientThread {
public:
    struct Grab {
        quint32 client = 0; // the client's resource base
        unsigned long startMs = 0, endMs = 0;
        int replies = 0;
        bool ended = false;
        unsigned long ms() const { return endMs - startMs; }
    };

    ServerGrabRecorder() : m_control(XOpenDisplay(nullptr))
    {
        if (!m_display || !m_control)
            return;
        int major = 0, minor = 0;
        if (!XRecordQueryVersion(m_control, &major, &minor))
            return;
        XRecordRange* range = XRecordAllocRange();
        range->core_requests.first = X_GrabServer;
        range->core_requests.last = X_UngrabServer;
        range->core_replies.first = 1; // replies to any core request
        range->core_replies.last = 127;
        range->ext_replies.ext_major.first = 128; // and to any extension's
        range->ext_replies.ext_major.last = 255;
        range->ext_replies.ext_minor.first = 0;
        range->ext_replies.ext_minor.last = 65535;
        XRecordClientSpec clients = XRecordAllClients;
        m_context =
            XRecordCreateContext(m_control, XRecordFromServerTime | XRecordFromClientTime, &clients, 1, &range, 1);
        XFree(range);
        XSync(m_control, False);
        if (!m_context
            || !XRecordEnableContextAsync(m_display, m_context, &ServerGrabRecorder::intercept,
                                          reinterpret_cast<XPointer>(this)))
            return;
        m_recording = true;
        run([this] { XRecordProcessReplies(m_display); }, 2);
    }
    ~ServerGrabRecorder() override
    {
        if (m_recording)
            XRecordDisableContext(m_control, m_context);
        if (m_control)
            XSync(m_control, False);
        stop();
        if (m_context)
            XRecordFreeContext(m_control, m_context);
        if (m_control)
            XCloseDisplay(m_control);
    }

    bool recording() const { return m_recording; }
    // The grabs so far, ended or not, of every client but `except` (a resource base; 0: none).
    QList<Grab> grabs(quint32 except = 0) const
    {
        XSync(m_control, False);
        QMutexLocker lock(&m_mutex);
        QList<Grab> out;
        for (const Grab& grab : m_grabs) {
            if (grab.client != except)
                out << grab;
        }
        return out;
    }
    // The resource base of the client that made `window` (0: none found).
    quint32 clientOf(unsigned long window) const
    {
        int count = 0;
        XResClient* clients = nullptr;
        quint32 found = 0;
        if (XResQueryClients(m_control, &count, &clients)) { // a Status: non-zero is success
            for (int i = 0; i < count; ++i) {
                if ((window & ~clients[i].resource_mask) == clients[i].resource_base)
                    found = quint32(clients[i].resource_base);
            }
            XFree(clients);
        }
        return found;
    }
    // The window manager's client (by its check window), to leave its grabs out.
    quint32 windowManager() const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window check = 0;
        if (XGetWindowProperty(m_control, DefaultRootWindow(m_control),
                               XInternAtom(m_control, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, AnyPropertyType,
                               &type, &format, &count, &after, &data)
                == Success
            && data && count == 1 && format == 32)
            check = reinterpret_cast<Window*>(data)[0];
        if (data)
            XFree(data);
        return check ? clientOf(check) : 0;
    }

private:
    static void intercept(XPointer closure, XRecordInterceptData* data)
    {
        auto* self = reinterpret_cast<ServerGrabRecorder*>(closure);
        if (data->data_len > 0 && data->data) {
            const auto first = static_cast<unsigned char>(data->data[0]);
            QMutexLocker lock(&self->m_mutex);
            Grab* open = nullptr;
            for (Grab& grab : self->m_grabs) {
                if (grab.client == data->id_base && !grab.ended)
                    open = &grab;
            }
            if (data->category == XRecordFromClient && first == X_GrabServer && !open) {
                self->m_grabs.append({quint32(data->id_base), data->server_time, data->server_time, 0, false});
            } else if (data->category == XRecordFromClient && first == X_UngrabServer && open) {
                open->endMs = data->server_time;
                open->ended = true;
            } else if (data->category == XRecordFromServer && first == X_Reply && open) {
                ++open->replies;
            }
        }
        XRecordFreeData(data);
    }

    Display* const m_control;
    XRecordContext m_context = 0;
    bool m_recording = false;
    mutable QMutex m_mutex;
    QList<Grab> m_grabs;
};

} // namespace larkspan::test

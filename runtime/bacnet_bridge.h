// The project's BACnet objects, served through Tessovane: every tag's object gets its name,
// description, units and state texts and the tag's value; a web-service write sets the present value,
// and a BACnet client's write of a present value lands in the tag store. One bridge per process (the
// library's callbacks are plain functions).
#pragma once

#include <string>

class CFrameLog;
class CRuntimeTagStore;
struct CRuntimeTag;

class CBacnetBridge {
public:
    CBacnetBridge(CRuntimeTagStore& tags, CFrameLog& frames);
    ~CBacnetBridge();
    CBacnetBridge(const CBacnetBridge&) = delete;
    CBacnetBridge& operator=(const CBacnetBridge&) = delete;

    // Describes the objects of the store's tags (their registry slots are taken when the project is
    // loaded) and starts the BACnet/IP server. False when the server thread could not be started.
    bool Start(int nDeviceInstance, int nPort, const std::string& strDeviceName);
    void Stop();
    bool IsRunning() const { return m_bRunning; }

    // Sets the present value of the tag's object to the tag's value.
    static void Publish(const CRuntimeTag& tag);

private:
    CRuntimeTagStore& m_Tags;
    CFrameLog& m_Frames;
    bool m_bRunning = false;
};

// The project's BACnet objects, served through Tessovane: every tag's object gets its name,
// description, units and state texts and the tag's value; a changed tag value (read from the field or
// written) sets the present value, and a BACnet client's write of a present value goes through the
// write path: to the field for a field tag (a refusal is logged and the object shows the tag's value
// again), into the tag store for the others. One bridge per process (the library's callbacks are plain
// functions).
#pragma once

#include <string>

class CFrameLog;
class CRuntimeTagStore;
class CWritePath;
struct CRuntimeTag;

class CBacnetBridge {
public:
    CBacnetBridge(CRuntimeTagStore& tags, CFrameLog& frames, CWritePath& writes);
    ~CBacnetBridge();
    CBacnetBridge(const CBacnetBridge&) = delete;
    CBacnetBridge& operator=(const CBacnetBridge&) = delete;

    // Describes the objects of the store's tags (their registry slots are taken when the project is
    // loaded) and starts the BACnet/IP server. False when the server thread could not be started.
    bool Start(int nDeviceInstance, int nPort, const std::string& strDeviceName);
    // Describes the objects of the store's tags again (a project taken over), with their values.
    void Describe();
    void Stop();
    bool IsRunning() const { return m_bRunning; }

    // Sets the present value of the tag's object to the tag's value.
    static void Publish(const CRuntimeTag& tag);

private:
    CRuntimeTagStore& m_Tags;
    CFrameLog& m_Frames;
    CWritePath& m_Writes;
    bool m_bRunning = false;
};

/*
 * Connects the server dialogs to the document. Each setting command passes the current values to a
 * dialog on the stack, runs it and, if it was accepted, copies the results back before marking the
 * document modified. That mark is set on OK even when no value differs.
 */
#include "server_commands.h"

#include "about_dlg.h"
#include "dialog_helpers.h"
#include "dlg_bacnet_ip_server.h"
#include "dlg_bacnet_mstp.h"
#include "dlg_xml_da.h"

#include "doc.h"

bool OnBacnetIpSetting(QWidget* pParent, CDoc& doc) {
    CServerSettings& s = doc.Settings();
    CDlgBacnetIPServer dialog(s.m_strModelName, static_cast<unsigned>(s.m_nPort),
                              static_cast<unsigned>(s.m_nDeviceID), pParent);
    if (!RunDialog(dialog))
        return false;
    // The model name and device ID are the same two settings that the MSTP command edits, so a
    // change made in either dialog shows up in the other.
    s.m_strModelName = dialog.m_strDeviceName;
    s.m_nDeviceID = static_cast<int>(dialog.m_nDeviceInstance);
    s.m_nPort = static_cast<int>(dialog.m_nPort);
    doc.SetModified(true);
    return true;
}

bool OnBacnetMstpSetting(QWidget* pParent, CDoc& doc) {
    CServerSettings& s = doc.Settings();
    // The document goes along as well, because the dialog compares the chosen COM port with the
    // project's serial channels.
    CDlgBacnetMSTP dialog(doc, s.m_strModelName, static_cast<unsigned>(s.m_nDeviceID), s.m_byMacAddress,
                          s.m_nComPort, s.m_nBaudRate, s.m_nDataBits, s.m_nStopBits, s.m_nParitybits,
                          s.m_nTimeouts, s.m_bEnablePort, pParent);
    if (!RunDialog(dialog))
        return false;
    s.m_strModelName = dialog.m_strDeviceName;
    s.m_nDeviceID = static_cast<int>(dialog.m_nDeviceInstance);
    s.m_byMacAddress = dialog.m_byMacAddress;
    s.m_nComPort = dialog.m_nComPort;
    s.m_nBaudRate = dialog.m_nBaudRate;
    s.m_nDataBits = dialog.m_nDataBits;
    s.m_nStopBits = dialog.m_nStopBits;
    s.m_nParitybits = dialog.m_nParity;
    s.m_nTimeouts = dialog.m_nTimeout;
    s.m_bEnablePort = dialog.m_bEnabled;
    doc.SetModified(true);
    return true;
}

bool OnWebServer(QWidget* pParent, CDoc& doc) {
    CDlgXMLDa dialog(doc.Settings().m_nWhichPort, pParent);
    if (!RunDialog(dialog))
        return false;
    // This is the position in the dialog's port list, not the port number.
    doc.Settings().m_nWhichPort = dialog.m_nWhichPort;
    doc.SetModified(true);
    return true;
}

void OnAppAbout(QWidget* pParent) {
    CAboutDlg dialog(pParent);
    RunDialog(dialog);
}

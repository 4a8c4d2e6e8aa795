// The commands that edit the project's server settings (BACnet IP Setting, BACnet MSTP Setting, Web
// Server) and Help > About. Each setting command opens its dialog on a copy of the document's settings;
// OK copies the values back and marks the project modified, Cancel changes nothing.
#pragma once

class CDoc;
class QWidget;

// Each gives true when the settings were changed (the dialog closed with OK).
bool OnBacnetIpSetting(QWidget* pParent, CDoc& doc);
bool OnBacnetMstpSetting(QWidget* pParent, CDoc& doc);
bool OnWebServer(QWidget* pParent, CDoc& doc);
void OnAppAbout(QWidget* pParent);

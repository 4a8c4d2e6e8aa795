/*
 * Builds icons from the XPM resources by name, event kind or tree image number, giving an empty
 * icon for an unknown number. NodeImage returns numbers that TreeIcon understands, so the two
 * switches must change together.
 */
#include "icons.h"

#include "doc.h"

QIcon ResourceIcon(const char* pszName) {
    return QIcon(QStringLiteral(":/icons/%1.xpm").arg(QString::fromLatin1(pszName)));
}

QIcon EventIcon(int nKind) {
    static const char* const names[] = {"event_information", "event_error", "event_sent", "event_received"};
    // The bound is the length of names; extend both for a new kind.
    return nKind >= 0 && nKind < 4 ? ResourceIcon(names[nKind]) : QIcon();
}

QIcon TreeIcon(int nImage) {
    switch (nImage) {
    case 0:
        return ResourceIcon("tree_driver");
    case 1:
        return ResourceIcon("tree_driver_running");
    case 2:
        return ResourceIcon("tree_channel_serial");
    case 3:
        return ResourceIcon("tree_device");
    case 5:
        return ResourceIcon("tree_group");
    case 7:
        return ResourceIcon("tree_channel_network");
    default:
        return {};
    }
}

int NodeImage(const CNode* pNode) {
    switch (pNode->GetKind()) {
    case NODE_DRIVER:
        // Read at the moment of the call, so an image fetched earlier is stale once monitoring
        // starts or stops.
        return g_bMonitoring ? 1 : 0;
    case NODE_CHANNEL:
        return pNode->GetPluginType() == PLUGIN_NETWORK ? 7 : 2;
    case NODE_DEVICE:
        return 3;
    default:
        return 5;
    }
}

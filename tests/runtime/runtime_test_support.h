// What the runtime's tests and the window worker tests share: the sample project, and a project as the
// upload sends it.
#pragma once

#include "transfer_packets.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <vector>

inline QString SampleProject() {
    return QDir(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")).filePath(QStringLiteral("Sample.omx"));
}

// The sample project with a comment added, so that an uploaded copy is told from the one the gateway
// starts with; empty when the sample cannot be read.
inline QByteArray UploadedProjectText() {
    QFile file(SampleProject());
    return file.open(QIODevice::ReadOnly) ? file.readAll() + "\n<!-- uploaded -->\n" : QByteArray();
}

// The transfer packets of a project text.
inline std::vector<CTransferPacket> UploadPackets(const QByteArray& text) {
    CDigestBuffer buffer;
    buffer.SetData(text.constData(), static_cast<std::size_t>(text.size()));
    return BuildTransferPackets(buffer);
}

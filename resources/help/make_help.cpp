// Build-time tool: turns a help guide written in Markdown into the PDF document that the Help menu
// opens, and the program icon into the PNG that the desktop entry names.
//
//   ombrelux_make_help pdf <guide.md> <document.pdf> <title>
//   ombrelux_make_help png <icon.xpm> <icon.png>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

namespace {

int MakePdf(const QString& strGuide, const QString& strPdf, const QString& strTitle) {
    QFile guide(strGuide);
    if (!guide.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(strGuide));
        return 1;
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(guide.readAll()));
    document.setMetaInformation(QTextDocument::DocumentTitle, strTitle);
    QPdfWriter writer(strPdf);
    writer.setTitle(strTitle);
    writer.setCreator(QStringLiteral("Ombrelux"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    document.print(&writer);
    return QFile::exists(strPdf) ? 0 : 1;
}

int MakePng(const QString& strIcon, const QString& strPng) {
    const QImage image(strIcon);
    if (image.isNull() || !image.save(strPng, "PNG")) {
        std::fprintf(stderr, "cannot turn %s into %s\n", qPrintable(strIcon), qPrintable(strPng));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("pdf"))
        return MakePdf(args[2], args[3], args[4]);
    if (args.size() == 4 && args[1] == QLatin1String("png"))
        return MakePng(args[2], args[3]);
    std::fprintf(stderr,
                 "usage: ombrelux_make_help pdf <guide.md> <document.pdf> <title> | png <icon> <png>\n");
    return 2;
}

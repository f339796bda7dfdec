/*
 * Builds the --help text in three parts: a fixed usage and description block, one line for each
 * entry of kOptions, then the exit-status notes. Because the option lines are made from the table,
 * an option added there shows up in the help without any change here.
 */
#include "cli/options.h"

namespace fw::cli {

QString HelpText() {
    QString text = QStringLiteral(
        "Usage: fennoway-cli [-q|--quality N] [-o|--output-dir DIR] [-e|--ext EXT]\n"
        "                    [-j|--jobs N] PATH...\n"
        "       fennoway-cli [OPTION]... -T|--files-from FILE [-0|--null] [PATH]...\n"
        "Converts pictures (BMP and the formats Qt reads, such as PNG, TIFF and WebP)\n"
        "to JPEG files.\n"
        "\n"
        "Each result is named like its original with the text after the last \".\"\n"
        "replaced by \"jpg\", and is written beside the original unless -o is given.\n"
        "A folder is converted with all its subfolders: every file in it, or with -e\n"
        "only the files of that extension.\n"
        "\n"
        "The paths listed by --files-from follow the path arguments. The list is read\n"
        "as it comes, so the first files convert while it is still being written;\n"
        "empty entries are skipped and relative paths start from the current folder.\n"
        "\n"
        "Options:\n");
    for (const Option& option : kOptions) {
        // The names column, e.g. "  -q, --quality N", which is 17 characters long.
        QString names = QStringLiteral("  -%1, --%2")
                            .arg(QLatin1String(option.shortName), QLatin1String(option.longName));
        // A switch has a null valueName and so gets no value word, e.g. "  -0, --null".
        if (option.valueName) names += u' ' + QLatin1String(option.valueName);
        // leftJustified pads to 24 characters and never cuts, so help texts line up in one column:
        // "  -q, --quality N" gets 7 spaces, then the separating space. A names column longer than
        // 24 would push its help text right rather than lose characters.
        text += names.leftJustified(24) + u' ' + QLatin1String(option.help) + u'\n';
    }
    text += QStringLiteral(
        "\n"
        "Exit status: 0 when every file converted, 1 when some failed (each is named\n"
        "on standard error with its reason; a folder that cannot be listed counts), 2\n"
        "for a usage error or a missing output folder, 130, 143 or 129 when stopped by\n"
        "SIGINT, SIGTERM or SIGHUP (the files being written then are dropped). A file\n"
        "whose result would be itself is passed over with a note.\n"
        "See fennoway-cli(1) for more.\n");
    return text;
}

}  // namespace fw::cli

// ergolux_cli_docs: writes the manual page and the bash completion of ergolux-cli from the tool's
// command table at build time. Usage: ergolux_cli_docs man VERSION OUT | bash OUT

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "command_help.h"

int main(int argc, char** argv) {
    using namespace ergolux::cli;
    const std::string kind = argc > 1 ? argv[1] : "";
    std::string text, out;
    if (kind == "man" && argc == 4) {
        text = ManualPage(argv[2]);
        out = argv[3];
    } else if (kind == "bash" && argc == 3) {
        text = BashCompletion();
        out = argv[2];
    } else {
        std::cerr << "usage: ergolux_cli_docs man VERSION OUT | bash OUT\n";
        return 2;
    }
    // Written beside and renamed into place: a failed run leaves no half a file for the build.
    const std::string part = out + ".part";
    {
        std::ofstream file(part, std::ios::binary);
        file << text;
        if (!file.flush()) {
            std::cerr << "ergolux_cli_docs: cannot write " << part << "\n";
            return 1;
        }
    }
    if (std::rename(part.c_str(), out.c_str()) != 0) {
        std::cerr << "ergolux_cli_docs: cannot rename " << part << "\n";
        return 1;
    }
    return 0;
}

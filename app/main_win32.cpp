// The Windows program's entry: the system hands the command line over as UTF-16; it is turned
// into the UTF-8 arguments the start-up driver takes and passed to the program's main (built
// as VarnMain for Windows, see cmake/windows.cmake).
#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>

int VarnMain(int argc, char** argv);

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(size_t(argc));
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? size_t(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
        a.resize(std::char_traits<char>::length(a.c_str()));
        arguments.push_back(a);
    }
    std::vector<char*> pointers;
    for (std::string& a : arguments)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return VarnMain(argc, pointers.data());
}

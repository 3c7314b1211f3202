// Under the leak sanitizer: the desktop libraries keep a little memory of
// their own for the whole process (the font library's match cache, the
// message bus library's connection data), which the sanitizer takes for
// leaks. Only those libraries' allocations are let through; the same list
// is in system-leaks.supp for the programs the tests start.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

/* Plug-in bundles that go wrong while a host loads them. Built once per
   kind, chosen by one of the macros:
     QV_BROKEN_CRASH      GetPluginFactory raises SIGSEGV
     QV_BROKEN_HANG       GetPluginFactory never returns
     QV_BROKEN_NOFACTORY  no GetPluginFactory at all
   ModuleEntry and ModuleExit are there in every kind, as in a real Linux
   VST3 module, so the host gets as far as asking for the factory. */
#include <signal.h>
#include <stdbool.h>
#include <stddef.h>
#include <unistd.h>

#define QV_EXPORT __attribute__ ((visibility ("default")))

QV_EXPORT bool ModuleEntry (void* libraryHandle)
{
    (void) libraryHandle;
    return true;
}

QV_EXPORT bool ModuleExit (void)
{
    return true;
}

#if defined(QV_BROKEN_CRASH)
QV_EXPORT void* GetPluginFactory (void)
{
    raise (SIGSEGV);
    return NULL;
}
#elif defined(QV_BROKEN_HANG)
QV_EXPORT void* GetPluginFactory (void)
{
    for (;;)
        sleep (1000);
    return NULL;
}
#elif !defined(QV_BROKEN_NOFACTORY)
#error "choose the kind of broken bundle"
#endif

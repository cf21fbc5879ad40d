// Preloaded into the ASan run of the editor tests. Mesa unloads its DRI driver when the last
// OpenGL context goes; the leak check at exit then finds memory that only the driver's
// globals pointed to and cannot name the driver in its stacks. Kept mapped, the driver's
// globals still count as roots and a real leak in it would be reported with its file name.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stddef.h>
#include <string.h>

int dlclose (void* handle)
{
    struct link_map* map = NULL;

    if (dlinfo (handle, RTLD_DI_LINKMAP, &map) == 0 && map != NULL && strstr (map->l_name, "/dri/") != NULL)
        return 0;

    static int (*next) (void*) = NULL;

    if (next == NULL)
        next = (int (*) (void*)) dlsym (RTLD_NEXT, "dlclose");

    return next (handle);
}

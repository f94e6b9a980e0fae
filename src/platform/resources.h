/* Resource numbers shared by the program and the Windows resource script (resources.rc reads
   this file through the C preprocessor, so it holds plain #defines only). */
#ifndef TESSALY_PLATFORM_RESOURCES_H
#define TESSALY_PLATFORM_RESOURCES_H

/* The window icon, 32x32 in 16 colours: LoadIconA's resource number. */
#define IDI_WINDOW_ICON 200

#endif

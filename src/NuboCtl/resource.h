#ifndef NUBOCTL_RESOURCE_H
#define NUBOCTL_RESOURCE_H

#define IDS_PROJNAME         100
#define IDR_NUBOCTL          101 /* AppID registration script */
#define IDB_NUBOCONTROL      106 /* toolbox bitmap, 16 x 16, 4 bits per pixel */
#define IDR_NUBOCONTROL      107 /* class registration script */

#endif

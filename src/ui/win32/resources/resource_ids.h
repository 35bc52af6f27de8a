/* Identifiers shared by the resource script and the window code. */
#pragma once

#define VARNEL_ICON_ID 1

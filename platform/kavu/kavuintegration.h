#pragma once

// Desktop initialisation: application version, organisation name "Kavu".
int kavuInit(const char *version, const char *description);

#pragma once

#include <QString>

// Desktop initialisation, called once right after the application object exists:
// sets the application version and the organisation name "Kavu" and keeps the
// description for the About entry of the help menu. The application name stays
// the executable's name. The return value carries no meaning.
int kavuInit(const char *version, const char *description);

// The description given to kavuInit (UTF-8), or an empty text before the call.
QString kavuDescription();

#include "path_names.h"

const TPathRules& SystemPathRules = WindowsPathRules;
const char PathDelim = '\\';

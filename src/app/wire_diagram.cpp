// Joins the diagram folder to the main window (extension points, language, window creators).
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"

void WireDiagram()
{
}

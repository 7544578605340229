#include "app/production_steps.h"

TickSteps productionTickSteps() {
    TickSteps steps;
    return steps;
}

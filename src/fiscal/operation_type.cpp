#include "fiscal/fiscal_storage.h"

// Apart from the rest of fiscal_storage.h: the wire backend and its fuzz target use these alone.

int receiptOperationType(int checkType) {
    static const int kTypes[] = {1, 3, 2, 4};
    return checkType >= 0 && checkType <= 3 ? kTypes[checkType] : 0;
}

int checkTypeOfOperation(int operationType) {
    static const int kCheckTypes[] = {0, 2, 1, 3};
    return operationType >= 1 && operationType <= 4 ? kCheckTypes[operationType - 1] : -1;
}

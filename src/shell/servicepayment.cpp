/*
 * Defines the out-of-line destructor of the abstract payment dialog interface.
 */
#include "servicepayment.h"

ServicePayment::~ServicePayment() = default;

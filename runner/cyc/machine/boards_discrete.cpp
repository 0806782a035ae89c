// boards_discrete.cpp - the discrete-logic and small boards: their register
// decode and the banking they set at power-on.
#include "runner/cyc/machine/cart.h"

void discrete_power_on() {
    switch (cart.mapper) {
    case CART_MAPPER_NROM: cart_identity_banks(); return;  // 16 KB images repeat through the bank mask
    default: return;
    }
}

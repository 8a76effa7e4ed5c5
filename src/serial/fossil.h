#pragma once
// The door's port operations: one per driver request, three status tests on the status request,
// and the drain wait. They keep no state; every test makes a fresh request.
#include <cstdint>

bool fossilPresent();  // detection answers 0x1954
void fossilInit(std::uint16_t port);
void fossilDeinit(std::uint16_t port);  // DTR and the connection stay as they are
void fossilSetDtr(std::uint16_t port, std::uint8_t state);
void fossilPurgeOutput(std::uint16_t port);
void fossilPurgeInput(std::uint16_t port);
bool inputAvailable(std::uint16_t port);  // line status bit 0
bool carrierPresent(std::uint16_t port);  // modem status bit 7 alone
bool outputPending(std::uint16_t port);   // false only when 0x20 and 0x40 are both set
std::uint8_t fossilReadChar(std::uint16_t port);
void fossilWriteChar(std::uint16_t port, std::uint8_t ch);
// Queues as many bytes as the output buffer has room for, without waiting; returns how many.
std::uint16_t fossilWriteBlock(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count);
void fossilWriteScreen(std::uint8_t ch);
// Returns once the port's output is empty or carrier is gone.
void waitOutputDrained(std::uint16_t port);

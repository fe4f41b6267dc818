#pragma once
// Improved gradient noise (the 2002 reference algorithm) in single precision: smooth, in about
// [-1, 1], 0 at every integer lattice point, repeating every 256 units on each axis.

float ImprovedNoise3(float x, float y, float z);

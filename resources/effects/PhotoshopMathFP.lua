-- Photoshop's layer blend modes as ps_2_0 code, for the effects that mix two colour layers
-- (the MatDiffMix effects). A pixel shader is described by a table:
--   head    its declarations and the instructions that load the two layers,
--   first   the register of the first layer, second that of the second,
--   tail    the instructions that finish the pixel from the mix in r2's colour.
-- MixVariants prints the shader once per mode, each chosen when the pass is drawn by the
-- material's "MatDiffMixType" (a technique variable the material writes before every pass,
-- so a mode change needs no new expansion); MixVariant prints one mode's shader alone.
--
-- Modes (a the lower layer, b the one on top, per channel in 0..1):
--   1 multiply  a * b
--   2 overlay   2 a b where a < 0.5, else 1 - 2 (1 - a) (1 - b)
--   3 add       min(a + b, 1)
--   4 colour    b's hue and saturation with a's luminosity (0.3 r + 0.59 g + 0.11 b), the
--               result pulled back into 0..1 about that luminosity
--   5 screen    1 - (1 - a) (1 - b)
-- "MatDiffMixIndex" 1 puts the first layer on top of the second; any other value the second
-- on top of the first (it matters to overlay and colour).
--
-- The mixing code uses c28, c29 and the temporaries r6 to r10; the shader keeps its own
-- values elsewhere.

local kMultiply, kOverlay, kAdd, kColour, kScreen = 1, 2, 3, 4, 5

local function MixConstants()
  return "def c28, 0, 0.5, 1, 2\n" ..
         "def c29, 0.3, 0.59, 0.11, 0\n"
end

local function Lines(...)
  return table.concat({...}, "\n") .. "\n"
end

local function Multiply(a, b, out)
  return Lines("mul " .. out .. ".rgb, " .. a .. ", " .. b)
end

local function Add(a, b, out)
  return Lines("add_sat " .. out .. ".rgb, " .. a .. ", " .. b)
end

-- a + b - a b
local function Screen(a, b, out)
  return Lines("mad r6.rgb, -" .. a .. ", " .. b .. ", " .. a,
               "add " .. out .. ".rgb, r6, " .. b)
end

-- 2 a b below a = 0.5, else 2 screen(a, b) - 1
local function Overlay(a, b, out)
  return Lines("mul r6.rgb, " .. a .. ", " .. b,
               "add r6.rgb, r6, r6",
               "mad r7.rgb, -" .. a .. ", " .. b .. ", " .. a,
               "add r7.rgb, r7, " .. b,
               "mad r7.rgb, r7, c28.w, -c28.z",
               "add r8.rgb, " .. a .. ", -c28.y",
               "cmp " .. out .. ".rgb, r8, r7, r6")
end

-- b moved to a's luminosity l, then, where a channel left 0..1, scaled about l so that the
-- lowest channel is 0 or the highest 1 (first below, then above, as Photoshop does).
local function Colour(a, b, out)
  return Lines("dp3 r6.x, " .. a .. ", c29",
               "dp3 r6.y, " .. b .. ", c29",
               "add r6.z, r6.x, -r6.y",
               "add r7.rgb, " .. b .. ", r6.z",
               "min r8.x, r7.x, r7.y",
               "min r8.x, r8.x, r7.z",
               "max r8.y, r7.x, r7.y",
               "max r8.y, r8.y, r7.z",
               -- below 0: l + (c - l) l / (l - lowest)
               "add r9.x, r6.x, -r8.x",
               "rcp r9.x, r9.x",
               "mul r9.x, r9.x, r6.x",
               "cmp r9.x, r8.x, c28.z, r9.x",
               "add r10.rgb, r7, -r6.x",
               "mad r7.rgb, r10, r9.x, r6.x",
               "add r8.y, r8.y, -r6.x",
               "mad r8.y, r8.y, r9.x, r6.x",
               -- above 1: l + (c - l) (1 - l) / (highest - l)
               "add r9.y, r8.y, -r6.x",
               "rcp r9.y, r9.y",
               "add r9.z, c28.z, -r6.x",
               "mul r9.y, r9.y, r9.z",
               "add r9.w, c28.z, -r8.y",
               "cmp r9.y, r9.w, c28.z, r9.y",
               "add r10.rgb, r7, -r6.x",
               "mad " .. out .. ".rgb, r10, r9.y, r6.x")
end

local kModes = {[kMultiply] = Multiply, [kOverlay] = Overlay, [kAdd] = Add, [kColour] = Colour, [kScreen] = Screen}

-- The code that mixes the layers in the registers first and second into out's colour.
function MixLayers(mode, topIndex, first, second, out)
  local mix = kModes[mode] or Multiply
  if topIndex == 1 then
    return mix(second, first, out)
  end
  return mix(first, second, out)
end

-- The whole shader of one mode.
function MixVariant(shader, mode, topIndex)
  return "<Code><![CDATA[\nps_2_0\n" .. MixConstants() .. shader.head ..
         MixLayers(mode, topIndex, shader.first, shader.second, "r2") .. shader.tail .. "]]></Code>\n"
end

-- The shader of every mode, each under its value of "MatDiffMixType". The variable starts at
-- the mode the expansion read (multiply when it read none), which the material then
-- overwrites with its own before every pass.
function MixVariants(shader, readMode, topIndex)
  local start = kModes[readMode] and readMode or kMultiply
  local text = ""
  for mode = kMultiply, kScreen do
    local default = mode == start and ' Default="' .. mode .. '"' or ""
    text = text .. '<Match Value="Variable:MatDiffMixType" Equal="' .. mode .. '"' .. default .. '/>\n' ..
           MixVariant(shader, mode, topIndex)
  end
  return text
end

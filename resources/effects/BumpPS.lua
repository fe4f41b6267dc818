-- Pixel shaders of one light's pass of the bump-mapped effects (see BumpVS.lua for what the
-- vertex shader hands them). The bump map holds the surface's normal in tangent space as
-- colour (0.5 + n / 2: a flat surface is (128, 128, 255)); the light adds
-- diffuse x light colour x max(0, n . l), times the light map where the effect has one.
--
-- Samplers: s0 the diffuse map, s1 the bump map, s2 the light map.

-- The lit bump normal of the pixel: r2 the unit normal, r3.x its light factor.
BumpNormal = [[
texld r1, t1, s1
mad r1.xyz, r1, c0.x, c0.y
nrm r2.xyz, r1
nrm r4.xyz, t3
dp3_sat r3.x, r2, r4
]]

function BumpPS(diffuse, bump, light)
  local hasLight = light ~= nil and light >= 0
  local code = "ps_2_0\ndef c0, 2, -1, 0, 1\ndcl t0.xy\ndcl t1.xy\ndcl t3.xyz\ndcl v0\n" ..
               "dcl_2d s0\ndcl_2d s1\n"
  if hasLight then code = code .. "dcl t2.xy\ndcl_2d s2\n" end
  code = code .. "texld r0, t0, s0\n" .. BumpNormal ..
         "mul r0.rgb, r0, v0\nmul r0.rgb, r0, r3.x\n"
  if hasLight then code = code .. "texld r5, t2, s2\nmul r0.rgb, r0, r5\n" end
  return "<PixelShader><Code><![CDATA[\n" .. code .. "mov oC0, r0\n]]></Code></PixelShader>"
end

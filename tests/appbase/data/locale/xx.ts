<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="xx">
<context>
    <name>BaseApplication</name>
    <message>
        <source>Invalid configuration</source>
        <translation>Configuration xx</translation>
    </message>
</context>
<context>
    <name>TestSkins</name>
    <message>
        <source>Hello</source>
        <translation>Xx</translation>
    </message>
</context>
</TS>

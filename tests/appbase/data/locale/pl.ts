<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl">
<context>
    <name>BaseApplication</name>
    <message>
        <source>__LOCALE_CODE__</source>
        <comment>locale selfname</comment>
        <translation>pl</translation>
    </message>
    <message>
        <source>__LOCALE_NAME__</source>
        <comment>locale selfname</comment>
        <translation>Polski</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>Configuration pl</translation>
    </message>
</context>
<context>
    <name>TestSkins</name>
    <message>
        <source>Hello</source>
        <translation>Cześć</translation>
    </message>
</context>
</TS>
